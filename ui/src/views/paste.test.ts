// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { editingHooks, stepClipboard } from '../model'
import { pasteSteps } from './app'
import * as m from './model'

const saved = { ...editingHooks }
let readable = true
let clipText = ''

beforeEach(() => {
  m.newDocument()
  m.setLanguage('en')
  m.state.toast = null
  stepClipboard.steps = []
  readable = true
  editingHooks.clipboard = () => ({
    writeText: async (t) => {
      if (!readable) throw new Error('denied')
      clipText = t
    },
    readText: async () => {
      if (!readable) throw new Error('Read permission denied.')
      return clipText
    },
  })
})
afterEach(() => Object.assign(editingHooks, saved))

describe('paste in the main window', () => {
  // [case, steps in the private copy, clipboard readable, steps afterwards, toast]
  it.each<[string, number, boolean, number, string | null]>([
    ['a readable clipboard', 1, true, 2, null],
    ['an unreadable clipboard with a private copy', 1, false, 2,
      'The clipboard could not be read: pasted the steps last copied in this window instead.'],
    ['an unreadable clipboard and nothing copied here', 0, false, 0, 'The clipboard could not be read, so nothing was pasted.'],
  ])('%s', async (_, copied, canRead, after, toast) => {
    if (copied) {
      m.addStep('wait')
      await m.copySelection()
    }
    readable = canRead
    await pasteSteps()
    expect(m.state.script.steps).toHaveLength(after)
    expect(m.state.toast).toEqual(toast === null ? null : { text: toast, error: true })
  })
})
