// A field whose text is far too long to edit: it shows the text's start, read-only, with the
// text's length, and what the user does to it leaves the step's text whole.
import { afterEach, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import PropertyPanel from './PropertyPanel.vue'
import { viewTextKey } from '../views/env'
import * as m from '../views/model'
import { editableTextLimit } from '../views/text'

const global = { provide: { [viewTextKey as symbol]: { t: m.message, lang: m.langIndex } } }

async function panelFor(value: string) {
  m.setLanguage('en')
  m.loadDocument({ steps: [{ id: 'a', type: 'set', params: { var: 'x', value } }] }, 'C:\\s.brix', false)
  const w = mount(PropertyPanel, { global })
  await nextTick()
  return w
}

afterEach(() => m.newDocument())

describe('a text too long for its field', () => {
  it('shows its start read-only, with its length, and keeps it whole', async () => {
    const value = '😀' + 'x'.repeat(150_000)
    const w = await panelFor(value)
    const field = w.find('[data-field="value"] textarea')
    const el = field.element as HTMLTextAreaElement
    expect(el.readOnly).toBe(true)
    expect(el.value.endsWith('…')).toBe(true)
    expect(value.startsWith(el.value.slice(0, -1))).toBe(true)
    expect(el.value.length).toBeLessThan(5000)
    expect(w.find('[data-field="value"] .long-note').text()).toBe(
      'This text holds 150,002 characters: only its start is shown, and it cannot be edited here.',
    )
    el.value = 'typed'
    await field.trigger('input')
    expect(m.state.script.steps[0].params.value).toBe(value)
    expect(m.state.dirty).toBe(false)
    w.unmount()
  })

  it.each([
    ['at the limit', editableTextLimit, false],
    ['one past it', editableTextLimit + 1, true],
  ])('a text %s is cut: %s', async (_, length, cut) => {
    const w = await panelFor('y'.repeat(length))
    expect(w.find('[data-field="value"] .long-note').exists()).toBe(cut)
    const input = w.find('[data-field="value"] input, [data-field="value"] textarea').element as HTMLInputElement
    expect(input.value.length === length).toBe(!cut)
    w.unmount()
  })
})
