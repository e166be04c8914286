// Number fields typed into key by key, as a browser does it: each key changes the input's text
// and fires an input event, and the view redraws in between.
import { beforeEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import PropertyPanel from './PropertyPanel.vue'
import SettingsDialog from './SettingsDialog.vue'
import { viewTextKey } from '../views/env'
import * as m from '../views/model'

const global = { provide: { [viewTextKey as symbol]: { t: m.message, lang: m.langIndex } } }

async function typeKeys(w: VueWrapper, selector: string, keys: string[]): Promise<HTMLInputElement> {
  const field = w.find(selector)
  const el = field.element as HTMLInputElement
  await field.trigger('focus')
  for (const key of keys) {
    if (key === 'End') continue
    el.value = key === 'Backspace' ? el.value.slice(0, -1) : el.value + key
    await field.trigger('input')
    await nextTick()
  }
  return el
}

const chars = (text: string) => [...text]

beforeEach(() => {
  m.setLanguage('en')
  m.newDocument()
})

describe('a number field of the property panel', () => {
  // [case, keys after End and Backspace on a new Wait step, shown while typing, stored, shown after leaving]
  it.each<[string, string[], string, unknown, string]>([
    ['a digit after emptying', ['2'], '2', 2, '2'],
    ['a decimal comma', chars('1,5'), '1,5', 1.5, '1.5'],
    ['a template', chars('{{n}}'), '{{n}}', '{{n}}', '{{n}}'],
    ['text', chars('abc'), 'abc', 'abc', 'abc'],
    ['nothing: the parameter is removed and the default shows afterwards', [], '', undefined, '1'],
  ])('%s', async (_, keys, typed, stored, after) => {
    const step = m.addStep('wait')
    const w = mount(PropertyPanel, { global, attachTo: document.body })
    const selector = `#f-${step.id}-seconds`
    const el = await typeKeys(w, selector, ['End', 'Backspace', ...keys])
    expect(el.value).toBe(typed)
    expect(m.findStep(m.state.script.steps, step.id)!.params.seconds).toEqual(stored)
    await w.find(selector).trigger('blur')
    await nextTick()
    expect(el.value).toBe(after)
    w.unmount()
  })

  it('shows the stored value at once when an undo changes it while the field has the focus', async () => {
    const step = m.addStep('wait')
    const w = mount(PropertyPanel, { global, attachTo: document.body })
    const el = await typeKeys(w, `#f-${step.id}-seconds`, ['Backspace', '2'])
    expect(m.findStep(m.state.script.steps, step.id)!.params.seconds).toBe(2)
    m.undo()
    await nextTick()
    expect(el.value).toBe('1')
    w.unmount()
  })

  it('the per-step wait time keeps what is typed and stays empty when emptied', async () => {
    const step = m.addStep('window.focus')
    const w = mount(PropertyPanel, { global, attachTo: document.body })
    const el = await typeKeys(w, `[id="f-${step.id}-$timeout"]`, chars('1,5'))
    expect(el.value).toBe('1,5')
    expect(m.findStep(m.state.script.steps, step.id)!.params.timeout).toBe(1.5)
    await typeKeys(w, `[id="f-${step.id}-$timeout"]`, ['Backspace', 'Backspace', 'Backspace'])
    expect('timeout' in m.findStep(m.state.script.steps, step.id)!.params).toBe(false)
    expect(el.value).toBe('')
    w.unmount()
  })
})

describe('a number field of the script settings', () => {
  // [setting, its value before, keys, shown while typing, stored, shown after leaving]
  it.each<[string, number, string[], string, unknown, string]>([
    ['stepDelay', 300, ['Backspace', 'Backspace', 'Backspace', '5', '0'], '50', 50, '50'],
    ['stepDelay', 300, ['Backspace', 'Backspace', 'Backspace'], '', 150, '150'],
    ['stepDelay', 150, ['Backspace', 'Backspace', 'Backspace', ...chars('abc')], 'abc', 150, '150'],
    ['retries', 0, ['Backspace', '-', '5'], '-5', 0, '0'],
    ['timeout', 10, ['Backspace', 'Backspace', ...chars('2,5')], '2,5', 2.5, '2.5'],
    // a fraction is refused for a whole-number setting: the last number stays stored
    ['stepDelay', 150, ['Backspace', 'Backspace', 'Backspace', ...chars('1,5')], '1,5', 1, '1'],
  ])('%s from %s', async (key, before, keys, typed, stored, after) => {
    m.commitEdit((s) => void ((s.settings as unknown as Record<string, unknown>)[key] = before))
    const w = mount(SettingsDialog, { global, attachTo: document.body })
    const el = await typeKeys(w, `#set-${key}`, keys)
    expect(el.value).toBe(typed)
    expect((m.state.script.settings as unknown as Record<string, unknown>)[key]).toEqual(stored)
    await w.find(`#set-${key}`).trigger('blur')
    await nextTick()
    expect(el.value).toBe(after)
    w.unmount()
  })
})
