// The glue of the main window: which back end the views talk to, the run controller over the
// editor's store, and the toast.

import { noBridge, type Backend } from '../backend'
import { RunController, type RunHost } from '../run/runState'
import { addSteps, cloneWithNewIds, currentStep, insertionPoint, langCode, message, pasteSteps as pasteIntoDocument, state } from './model'

let current: Backend = noBridge

/** The back end in use: the editor's bridge inside the editor window, else none. */
export function backend(): Backend {
  return current
}

export function setBackend(b: Backend): void {
  current = b
}

export const runs = new RunController(state as unknown as RunHost, {
  backend,
  message,
  lang: langCode,
  addRecordedStep: (step) => {
    const [copy] = cloneWithNewIds([step])
    addSteps([copy], insertionPoint())
  },
})

export function showToast(text: string, error = false): void {
  runs.showToast(text, error)
}

/** Run, "Step by step" and "Try this step"; nothing while a run or a recording is active. */
export function startRun(opts: { only?: string; startAt?: string; stepMode?: boolean } = {}): void {
  void runs.startRun(opts)
}

/** "Run from here": a run that starts at the current step. */
export function runFromHere(): void {
  const cur = currentStep()
  if (cur) startRun({ startAt: cur.id })
}

/** A command got no answer in time: the back end has ended. Said at once, also for calls whose failure is not shown. */
export function backendEnded(): string {
  const text = message('backendEnded')
  showToast(text, true)
  return text
}

/**
 * Ctrl+V and the step menu's Paste: steps that would nest deeper than a script may are refused with
 * a message, and a clipboard that cannot be read is said, so that the window's own older copy is
 * never pasted in silence instead of what was copied elsewhere.
 */
export async function pasteSteps(): Promise<void> {
  const r = await pasteIntoDocument()
  if (r.tooDeep) showToast(message('pasteTooDeep'), true)
  else if (r.clipboardProblem === 'unreadable')
    showToast(message(r.pasted ? 'pastedPrivateCopy' : 'clipboardUnreadable'), true)
}
