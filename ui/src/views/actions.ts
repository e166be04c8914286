// Edits made from the property panel, each typing run one undo step.

import { backend } from './app'
import { withDialog } from './fileCommands'
import { commitCoalesced, findStep, state, type StepObject } from './model'

/** Stores a parameter of a step; an absent value or the empty text removes it. */
export function setParam(id: string, key: string, value: unknown): void {
  commitCoalesced(`${id}.${key}`, () => {
    // Looked up again: the step object may have been replaced by an undo in between.
    const step = findStep(state.script.steps, id)
    if (!step) return
    if (!step.params) step.params = {}
    if (value === undefined || value === '') delete step.params[key]
    else step.params[key] = value
  })
}

/** Stores a member of the step itself: its enabled flag or its note. */
export function setStepMember(id: string, member: 'enabled' | 'comment', value: unknown): void {
  commitCoalesced(`${id}.$${member}`, () => {
    const step = findStep(state.script.steps, id)
    if (step) (step as unknown as Record<string, unknown>)[member] = value
  })
}

const savedPaths: Record<string, string[]> = {
  'file.write': ['path'],
  screenshot: ['path'],
  'file.copy': ['to'],
  'file.move': ['to'],
}

/** Chooses a path for a path field: a save dialog for the files a step writes, else an open dialog. */
export async function browseForPath(step: StepObject, key: string): Promise<void> {
  const b = backend()
  const value = typeof step.params?.[key] === 'string' ? (step.params[key] as string) : ''
  let chosen: string | null
  if (savedPaths[step.type]?.includes(key)) {
    chosen = await withDialog('path', () => b.saveFileDialog(value, step.type === 'screenshot' ? 'png' : ''))
  } else {
    chosen = await withDialog('path', () => b.pickPathDialog(key === 'cwd'))
  }
  if (chosen) setParam(step.id, key, chosen)
}
