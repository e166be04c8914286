import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { noBridge, type Backend } from '../backend'
import { backend, setBackend } from './app'
import { OPEN_DOCUMENT_KEY, pendingDialog, sessionHooks, useFileCommands, withDialog, type SaveAnswer } from './fileCommands'
import * as m from './model'

interface Call {
  command: string
  args?: Record<string, unknown>
}

/** A desktop back end whose save dialog answers `chosen` and whose commands answer through `answer`. */
function desktop(chosen: string | null, answer: (c: Call) => Promise<unknown> = () => Promise.resolve(null)) {
  const calls: Call[] = []
  const dialogs: string[] = []
  const b: Backend = {
    ...noBridge,
    isDesktop: true,
    call: <T,>(command: string, args?: Record<string, unknown>) => {
      calls.push({ command, args })
      return answer({ command, args }) as Promise<T>
    },
    saveFileDialog: (path: string) => {
      dialogs.push(path)
      return Promise.resolve(chosen)
    },
  }
  setBackend(b)
  return { calls, dialogs }
}

beforeEach(() => {
  m.newDocument()
  m.recentFiles.clear()
})
afterEach(() => setBackend(noBridge))

describe('file commands', () => {
  it('a first save proposes a safe name, keeps a typed .BRIX and marks the document saved', async () => {
    const { calls, dialogs } = desktop('D:\\x\\out.BRIX')
    const files = useFileCommands()
    m.commitCoalesced('$name', (s) => void (s.name = 'a/b:c'))
    expect(await files.saveDocument()).toBe(true)
    expect(dialogs).toEqual(['a_b_c.brix'])
    expect(calls.map((c) => [c.command, c.args?.path])).toEqual([['save_script', 'D:\\x\\out.BRIX']])
    expect(m.state.path).toBe('D:\\x\\out.BRIX')
    expect(m.state.dirty).toBe(false)
    expect(m.recentFiles.list()).toEqual(['D:\\x\\out.BRIX'])
  })

  it('a failed save keeps the document unsaved and asks again on close', async () => {
    desktop('D:\\x\\y.brix', () => Promise.reject('access denied (os error 5)'))
    const files = useFileCommands()
    m.addStep('wait')
    expect(await files.saveDocument()).toBe(false)
    expect(m.state.dirty).toBe(true)
    expect(m.state.toast).toEqual({ text: 'access denied (os error 5)', error: true })
    const closing = files.confirmDiscard()
    expect(files.question.value?.name).toBe('New script.brix')
    files.question.value!.answer('save')
    expect(await closing).toBe(false)
  })

  it('the guard answers at once for a saved document and cancels a pending question for a new one', async () => {
    desktop(null)
    const files = useFileCommands()
    expect(await files.confirmDiscard()).toBe(true)
    m.addStep('wait')
    const first = files.confirmDiscard()
    const second = files.confirmDiscard()
    expect(await first).toBe(false)
    files.question.value!.answer('discard')
    expect(await second).toBe(true)
    expect(files.question.value).toBeNull()
  })

  // [what happens while save_script is under way, dirty afterwards, path afterwards, answer]
  it.each<[string, () => void, boolean, string, boolean]>([
    ['nothing', () => {}, false, 'D:\\x\\a.brix', true],
    ['a typed character of a field being edited', () => m.commitCoalesced('$name', (s) => void (s.name += 'x')), true, 'D:\\x\\a.brix', false],
    ['an undo', () => m.undo(), true, 'D:\\x\\a.brix', false],
    ['a new document', () => m.newDocument(), false, '', false],
  ])('an edit during a save keeps the document unsaved: %s', async (_, during, dirty, path, answer) => {
    let answerSave: (v: unknown) => void = () => {}
    const { calls } = desktop('D:\\x\\a.brix', (c) => (c.command === 'save_script' ? new Promise((ok) => (answerSave = ok)) : Promise.resolve(null)))
    const files = useFileCommands()
    // a typing run already going on in the name field: the next key costs no snapshot
    m.commitCoalesced('$name', (s) => void (s.name = 'a'))
    const saving = files.saveDocument()
    while (calls.length === 0) await Promise.resolve()
    during()
    answerSave(null)
    expect(await saving).toBe(answer)
    expect(m.state.dirty).toBe(dirty)
    expect(m.state.path).toBe(path)
  })
})

describe('start-up and reload', () => {
  const session = new Map<string, string>()
  const savedSession = sessionHooks.storage
  beforeEach(() => {
    session.clear()
    sessionHooks.storage = () => ({
      getItem: (k: string) => session.get(k) ?? null,
      setItem: (k: string, v: string) => void session.set(k, v),
    })
  })
  afterEach(() => (sessionHooks.storage = savedSession))

  const opened = (path: string) => ({ path, script: { name: path, steps: [{ id: 's1', type: 'wait' }] }, embedded: false })

  // [case, what the window's session kept, the command line's file, asked for it, the document's path]
  it.each<[string, string | undefined, string | null, boolean, string]>([
    ['a new window opens the command line\'s file', undefined, 'C:\\start.brix', true, 'C:\\start.brix'],
    ['a new window without one starts empty', undefined, null, true, ''],
    ['a reload reopens the document that was open', 'C:\\second.brix', 'C:\\start.brix', false, 'C:\\second.brix'],
    ['a reload of a document never saved starts empty', '', 'C:\\start.brix', false, ''],
  ])('%s', async (_, kept, commandLine, asked, path) => {
    if (kept !== undefined) session.set(OPEN_DOCUMENT_KEY, kept)
    const { calls } = desktop(null, (c) =>
      Promise.resolve(c.command === 'startup_path' ? commandLine : c.command === 'open_script' ? opened(String(c.args?.path)) : null))
    const files = useFileCommands()
    const unlisten = await files.startUp()
    expect(calls.some((c) => c.command === 'startup_path')).toBe(asked)
    expect(m.state.path).toBe(path)
    expect(session.get(OPEN_DOCUMENT_KEY)).toBe(path)
    for (const u of unlisten) u()
  })

  it('the session follows the document: opened, saved under a new name, replaced by a new one', async () => {
    desktop('D:\\x\\as.brix', (c) => Promise.resolve(c.command === 'open_script' ? opened(String(c.args?.path)) : null))
    const files = useFileCommands()
    const unlisten = await files.startUp()
    await files.openPath('C:\\second.brix')
    await nextTick()
    expect(session.get(OPEN_DOCUMENT_KEY)).toBe('C:\\second.brix')
    await files.saveDocument(true)
    await nextTick()
    expect(session.get(OPEN_DOCUMENT_KEY)).toBe('D:\\x\\as.brix')
    m.newDocument()
    await nextTick()
    expect(session.get(OPEN_DOCUMENT_KEY)).toBe('')
    for (const u of unlisten) u()
  })
})

describe('the file dialogs', () => {
  /** A desktop back end whose open and save dialogs wait until the test answers them. */
  function waitingDialogs(saveFails = false) {
    const shown: string[] = []
    const answers: ((path: string | null) => void)[] = []
    const dialog = (kind: string) => () => {
      shown.push(kind)
      return new Promise<string | null>((ok) => answers.push(ok))
    }
    const { calls } = desktop(null, (c) =>
      c.command === 'save_script' && saveFails
        ? Promise.reject('access denied (os error 5)')
        : Promise.resolve(c.command === 'open_script'
          ? { path: c.args?.path, script: { name: 'other', steps: [{ id: 's1', type: 'wait' }, { id: 's2', type: 'wait' }] }, embedded: false }
          : null))
    const b = { ...backend(), openScriptDialog: dialog('open'), saveFileDialog: dialog('save') }
    setBackend(b)
    return { calls, shown, answer: (path: string | null) => answers.shift()!(path) }
  }
  const settle = async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve()
  }

  it('marks the page busy while a dialog waits, and no second dialog opens meanwhile', async () => {
    const { shown, answer } = waitingDialogs()
    const files = useFileCommands()
    const opening = files.openScript()
    await settle()
    expect(pendingDialog.value).toBe('open')
    // a second Open, a Save As and a field's Browse while the first waits: no dialog, no question
    const second = files.openScript()
    expect(await files.saveDocument(true)).toBe(false)
    expect(await withDialog('path', () => Promise.resolve('C:\\never'))).toBeNull()
    await second
    expect(shown).toEqual(['open'])
    expect(files.question.value).toBeNull()
    answer(null)
    await opening
    expect(pendingDialog.value).toBeNull()
    // a dialog that fails leaves the page usable
    await expect(withDialog('export', () => Promise.reject(new Error('gone')))).rejects.toThrow('gone')
    expect(pendingDialog.value).toBeNull()
  })

  // [what happens while the Open dialog is up, the answer to the question that then comes (none when
  // none may come), whether the chosen file replaced the document]
  it.each<[string, () => void, SaveAnswer | null, boolean]>([
    ['nothing', () => {}, null, true],
    ['an edit, then cancel', () => m.addStep('wait'), 'cancel', false],
    ['an edit, then don\'t save', () => m.addStep('wait'), 'discard', true],
    ['a recorded step added, then cancel', () => m.addSteps([m.createStep('wait')]), 'cancel', false],
  ])('a document changed while the Open dialog was up is asked about first: %s', async (_, during, reply, replaced) => {
    const { answer, calls } = waitingDialogs()
    const files = useFileCommands()
    const opening = files.openScript()
    await settle()
    during()
    const steps = m.state.script.steps.length
    answer('C:\\other.brix')
    await settle()
    if (reply === null) {
      expect(files.question.value).toBeNull()
    } else {
      expect(files.question.value?.name).toBe('New script.brix')
      // nothing was replaced while the question waits
      expect(m.state.script.steps.length).toBe(steps)
      files.question.value!.answer(reply)
    }
    await opening
    expect(calls.some((c) => c.command === 'open_script')).toBe(true)
    expect(m.state.path).toBe(replaced ? 'C:\\other.brix' : '')
    expect(m.state.script.steps.length).toBe(replaced ? 2 : steps)
    expect(m.state.dirty).toBe(!replaced)
  })

  it('an unsaved document whose changes were already discarded is not asked about again', async () => {
    const { answer } = waitingDialogs()
    const files = useFileCommands()
    m.addStep('wait')
    const opening = files.openScript()
    await settle()
    files.question.value!.answer('discard')
    await settle()
    answer('C:\\other.brix')
    await opening
    expect(files.question.value).toBeNull()
    expect(m.state.path).toBe('C:\\other.brix')
  })

  // [the Save dialog's answer, whether the save then fails, whether the window closes]
  it.each<[string, string | null, boolean, boolean]>([
    ['a name chosen', 'D:\\x\\a.brix', false, true],
    ['the dialog cancelled', null, false, false],
    ['a name chosen, the save failing', 'D:\\x\\a.brix', true, false],
  ])('a close answered "Save" while the Save dialog is up waits for that dialog\'s save: %s', async (_, chosen, fails, closes) => {
    const { answer, calls, shown } = waitingDialogs(fails)
    const files = useFileCommands()
    m.addStep('wait')
    const saving = files.saveDocument()
    await settle()
    expect(pendingDialog.value).toBe('save')
    let closed: boolean | null = null
    void files.confirmDiscard().then((v) => (closed = v))
    await settle()
    expect(files.question.value?.name).toBe('New script.brix')
    files.question.value!.answer('save')
    await settle()
    // the close waits on the dialog, which is the only one
    expect(closed).toBeNull()
    expect(shown).toEqual(['save'])
    answer(chosen)
    expect(await saving).toBe(closes)
    await settle()
    expect(closed).toBe(closes)
    expect(calls.filter((c) => c.command === 'save_script').length).toBe(chosen ? 1 : 0)
    expect(m.state.dirty).toBe(!closes)
    expect(m.state.script.steps.length).toBe(1)
    expect(pendingDialog.value).toBeNull()
  })

  it('a save asked once the Save dialog has closed joins its save for the same document, not for an edited one', async () => {
    const saves: ((v: unknown) => void)[] = []
    const { answer, calls, shown } = waitingDialogs()
    const b = backend()
    setBackend({ ...b, call: <T,>(command: string, args?: Record<string, unknown>) => {
      if (command !== 'save_script') return b.call<T>(command, args)
      calls.push({ command, args })
      return new Promise<T>((ok) => saves.push(ok as (v: unknown) => void))
    } })
    const files = useFileCommands()
    m.addStep('wait')
    const first = files.saveDocument()
    await settle()
    answer('D:\\x\\a.brix')
    await settle()
    const joined = files.saveDocument()
    await settle()
    expect(shown).toEqual(['save'])
    m.addStep('wait')
    const own = files.saveDocument()
    await settle()
    expect(shown).toEqual(['save', 'save'])
    answer('D:\\x\\b.brix')
    await settle()
    for (const ok of saves) ok(null)
    // the first save was overtaken by the edit; the second saved it
    expect(await first).toBe(false)
    expect(await joined).toBe(false)
    expect(await own).toBe(true)
    expect(calls.filter((c) => c.command === 'save_script').map((c) => c.args?.path)).toEqual(['D:\\x\\a.brix', 'D:\\x\\b.brix'])
    expect(m.state.path).toBe('D:\\x\\b.brix')
    expect(m.state.dirty).toBe(false)
  })
})
