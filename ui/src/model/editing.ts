// The commands with which the user selects steps and changes the step tree.
// Each command that changes the script is exactly one undoable edit; a
// command that would change nothing records nothing.

import { toRaw } from 'vue'
import { setBreakpoints } from '../bridge'
import {
  cloneWithNewIds,
  commitEdit,
  createStep,
  currentStep,
  documentMark,
  duplicateSteps,
  flattenSteps,
  insertSteps,
  isBlock,
  jsonCopy,
  pathTo,
  removeSteps,
  shapeLoadedStep,
  shiftStep,
  topmostSelection,
  findStep,
  stepIndex,
  writable,
  type DropPlace,
  type EditorState,
  type Step,
} from './document'
import type { Params } from './catalog'

export interface Modifiers {
  ctrl?: boolean
  meta?: boolean
  shift?: boolean
}

/** The system clipboard as the commands use it; tests put their own in. */
export interface TextClipboard {
  writeText(text: string): Promise<void>
  readText(): Promise<string>
}

/** The edges the commands reach out to; swapped by tests and views. */
export const editingHooks: {
  clipboard: () => TextClipboard | undefined
  /** Scrolls the row of the step into view with the least movement. */
  scrollToStep: (id: string) => void
  nextFrame: (f: () => void) => void
  sendBreakpoints: (ids: string[]) => Promise<unknown>
} = {
  clipboard: () => (typeof navigator !== 'undefined' ? navigator.clipboard : undefined),
  scrollToStep: (id) => {
    if (typeof document === 'undefined') return
    const quoted = typeof CSS !== 'undefined' && CSS.escape ? CSS.escape(id) : id.replace(/["\\]/g, '\\$&')
    const row = document.querySelector(`[data-step-id="${quoted}"]`)
    row?.scrollIntoView({ block: 'nearest', inline: 'nearest' })
  },
  nextFrame: (f) => (typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => f()) : setTimeout(f, 0)),
  sendBreakpoints: (ids) => setBreakpoints(ids),
}

/** The last copied steps: a private deep copy that lives as long as the page. */
export const stepClipboard: { steps: Step[] } = { steps: [] }

function allIds(st: EditorState): string[] {
  return flattenSteps(toRaw(st.script).steps).map((s) => s.id)
}

// ---- selection ---------------------------------------------------------------

export function selectStep(st: EditorState, id: string, mods: Modifiers = {}): void {
  if (mods.ctrl || mods.meta) {
    const at = st.selected.indexOf(id)
    if (at >= 0) st.selected.splice(at, 1)
    else st.selected.push(id)
    st.anchor = id
    return
  }
  if (mods.shift && st.anchor) {
    const ids = allIds(st)
    const a = ids.indexOf(st.anchor)
    const b = ids.indexOf(id)
    if (a >= 0 && b >= 0) {
      st.selected = ids.slice(Math.min(a, b), Math.max(a, b) + 1)
      return
    }
  }
  st.selected = [id]
  st.anchor = id
}

export function revealStep(st: EditorState, id: string): void {
  selectStep(st, id)
  editingHooks.nextFrame(() => editingHooks.scrollToStep(id))
}

export function moveSelection(st: EditorState, delta: number, extend = false): void {
  const ids = allIds(st)
  if (!ids.length) return
  const cur = st.selected[st.selected.length - 1]
  const at = cur === undefined ? -1 : ids.indexOf(cur)
  const to = Math.min(ids.length - 1, Math.max(0, at + delta))
  const id = ids[to]
  if (extend) {
    if (!st.selected.includes(id)) st.selected.push(id)
    editingHooks.nextFrame(() => editingHooks.scrollToStep(id))
  } else {
    revealStep(st, id)
  }
}

export function selectAll(st: EditorState): void {
  st.selected = allIds(st)
}

export function clearSelection(st: EditorState): void {
  st.selected = []
}

/** Where a new step goes: into an empty current block, after the current step, or at the end. */
export function insertionPoint(st: EditorState): DropPlace {
  const cur = currentStep(st)
  if (!cur) return { kind: 'end' }
  if (isBlock(cur) && !(cur.children && cur.children.length)) return { kind: 'into', id: cur.id, branch: 'children' }
  return { kind: 'after', id: cur.id }
}

// ---- editing -------------------------------------------------------------------

export function addSteps(st: EditorState, steps: Step[], place: DropPlace = insertionPoint(st)): boolean {
  if (!steps.length) return false
  const added = commitEdit(st, (s) => insertSteps(s, steps, place))
  if (added) revealStep(st, steps[steps.length - 1].id)
  return added
}

export function addStep(st: EditorState, type: string, params: Params = {}): Step {
  const step = createStep(st.script, type, params)
  addSteps(st, [step])
  return step
}

/** The step to select once the given topmost steps are gone. */
export function nextAfterDelete(st: EditorState, topmost: readonly string[]): string | undefined {
  const raw = toRaw(st.script).steps
  const inside = new Set<string>()
  for (const id of topmost) {
    const s = findStep(raw, id)
    if (s) for (const x of flattenSteps([s])) inside.add(x.id)
  }
  const all = allIds(st)
  const named = new Set(topmost)
  let g = -1
  all.forEach((id, i) => {
    if (named.has(id)) g = i
  })
  for (let i = g + 1; i < all.length; i++) if (!inside.has(all[i])) return all[i]
  for (let i = all.length - 1; i >= 0; i--) if (!inside.has(all[i])) return all[i]
  return undefined
}

export function deleteSelection(st: EditorState): boolean {
  const d = topmostSelection(st.script, st.selected)
  if (!d.length) return false
  const next = nextAfterDelete(st, d)
  const done = commitEdit(st, (s) => void removeSteps(s, d))
  if (!done) return false
  st.selected = next !== undefined && allIds(st).includes(next) ? [next] : []
  return true
}

export function duplicateSelection(st: EditorState): boolean {
  const top = topmostSelection(st.script, st.selected)
  let copies: string[] = []
  const done = commitEdit(st, (s) => {
    copies = duplicateSteps(s, top)
  })
  if (done) st.selected = copies
  return done
}

/** The selected steps that exist (their plain objects). */
function selectedSteps(st: EditorState): Step[] {
  const index = stepIndex(st.script)
  return st.selected.map((id) => index.get(id)).filter((s): s is Step => !!s)
}

export function toggleEnabled(st: EditorState): boolean {
  const ids = selectedSteps(st).map((s) => s.id)
  if (!ids.length) return false
  const enable = !selectedSteps(st).every((s) => s.enabled)
  return commitEdit(st, (s) => {
    const index = stepIndex(s)
    for (const id of ids) {
      const step = index.get(id)
      if (step) writable(s, step).enabled = enable
    }
  })
}

export function moveCurrent(st: EditorState, delta: number): boolean {
  const cur = st.selected[st.selected.length - 1]
  if (cur === undefined) return false
  return commitEdit(st, (s) => shiftStep(s, cur, delta), { movesOnly: true })
}

// ---- clipboard -------------------------------------------------------------------

export async function copySelection(st: EditorState): Promise<number> {
  const index = stepIndex(st.script)
  const steps = topmostSelection(st.script, st.selected)
    .map((id) => index.get(id))
    .filter((s): s is Step => !!s)
  stepClipboard.steps = jsonCopy(steps)
  try {
    await editingHooks.clipboard()?.writeText(JSON.stringify(steps, null, 2))
  } catch {
    // the private copy still pastes within this editor
  }
  return steps.length
}

export async function cutSelection(st: EditorState): Promise<boolean> {
  await copySelection(st)
  return deleteSelection(st)
}

export type PasteSource = 'clipboard' | 'private'

export interface PasteResult {
  /** Number of top-level steps pasted; 0 when nothing was. */
  pasted: number
  source: PasteSource
  /** Why the system clipboard's text was not used, when it was not. */
  clipboardProblem?: 'unreadable' | 'not-json' | 'not-steps'
  /** The steps would nest deeper than a script may: nothing was pasted. */
  tooDeep?: boolean
  /** The document changed while the clipboard was being read: nothing was pasted. */
  stale?: boolean
}

/**
 * The deepest nesting of lists and objects that the back end reads in a script. A deeper script
 * could be neither saved nor run, and walking it would overflow the page's stack.
 */
export const SCRIPT_DEPTH_LIMIT = 127

/**
 * How deep lists and objects nest in a JSON value (a scalar is 0), counted as the back end's reader
 * counts: an empty list or object holds nothing to descend into and is no level, so the empty
 * `params` that every loaded or pasted step gets never makes a script too deep to save. Counted
 * without recursion, stopping past `limit`.
 */
export function jsonDepth(value: unknown, limit = Infinity): number {
  let deepest = 0
  const stack: [unknown, number][] = [[value, 1]]
  while (stack.length) {
    const [v, depth] = stack.pop()!
    if (v === null || typeof v !== 'object') continue
    const children = Array.isArray(v) ? v : Object.values(v)
    if (!children.length) continue
    if (depth > deepest) {
      deepest = depth
      if (deepest > limit) break
    }
    for (const child of children) stack.push([child, depth + 1])
  }
  return deepest
}

/** The depth in the script's JSON at which steps inserted at the place stand. */
function stepDepthAt(st: EditorState, place: DropPlace): number {
  // the script and its step list are two levels, each step with its branch list two more
  if (place.kind === 'end') return 3
  const around = pathTo(toRaw(st.script).steps, place.id).length
  return place.kind === 'into' ? 2 * around + 3 : 2 * around + 1
}

/** Whether a list of steps inserted at the place would nest deeper than a script may. */
export function nestsTooDeep(st: EditorState, steps: unknown[], place: DropPlace): boolean {
  // the list's own level is the place's list, its elements the steps' level
  const room = SCRIPT_DEPTH_LIMIT - stepDepthAt(st, place) + 2
  return jsonDepth(steps, room) > room
}

/** Steps from clipboard text: a JSON list of objects that each have a text `type`. */
export function parseStepList(text: string): { steps: Step[] } | { problem: 'not-json' | 'not-steps' } {
  let v: unknown
  try {
    v = JSON.parse(text)
  } catch {
    return { problem: 'not-json' }
  }
  const ok =
    Array.isArray(v) &&
    v.every((e) => e !== null && typeof e === 'object' && !Array.isArray(e) && typeof (e as Step).type === 'string')
  return ok ? { steps: v as Step[] } : { problem: 'not-steps' }
}

function stepBranchesValid(steps: unknown): boolean {
  if (steps === undefined) return true
  if (!Array.isArray(steps)) return false
  return steps.every((e) => {
    if (e === null || typeof e !== 'object' || Array.isArray(e) || typeof e.type !== 'string') return false
    return stepBranchesValid(e.children) && stepBranchesValid(e.else)
  })
}

export async function pasteSteps(st: EditorState): Promise<PasteResult> {
  // The place is the one of the moment the paste was asked for; the clipboard may answer late (a
  // permission question left open), and by then the user has moved on: an answer that comes after
  // any change of the document is dropped rather than pasted into whatever is selected then.
  const asked = documentMark(st)
  const place = insertionPoint(st)
  let text: string | undefined
  let clipboardProblem: PasteResult['clipboardProblem']
  try {
    const cb = editingHooks.clipboard()
    if (!cb) throw new Error('no clipboard')
    text = await cb.readText()
  } catch {
    clipboardProblem = 'unreadable'
  }
  const now = documentMark(st)
  if (now.document !== asked.document || now.changes !== asked.changes) return { pasted: 0, source: 'private', stale: true }
  let steps = stepClipboard.steps
  let source: PasteSource = 'private'
  if (text !== undefined) {
    const parsed = parseStepList(text)
    if ('steps' in parsed) {
      // Looked at before anything walks the steps: every later walk recurses.
      if (nestsTooDeep(st, parsed.steps, place)) return { pasted: 0, source: 'clipboard', tooDeep: true }
      // nested lists must be step lists too, or the pasted tree could not be shown
      if (parsed.steps.every((s) => stepBranchesValid(s.children) && stepBranchesValid(s.else))) {
        steps = parsed.steps
        source = 'clipboard'
      } else clipboardProblem = 'not-steps'
    } else clipboardProblem = parsed.problem
  }
  if (!steps.length) return { pasted: 0, source, clipboardProblem }
  if (nestsTooDeep(st, steps, place)) return { pasted: 0, source, clipboardProblem, tooDeep: true }
  const copy = jsonCopy(steps)
  for (const s of copy) shapeLoadedStep(s)
  const fresh = cloneWithNewIds(st.script, copy)
  const done = addSteps(st, fresh, place)
  return { pasted: done ? fresh.length : 0, source, clipboardProblem }
}

// ---- breakpoints ------------------------------------------------------------------

export function toggleBreakpoint(st: EditorState, id: string): void {
  const at = st.breakpoints.indexOf(id)
  if (at >= 0) st.breakpoints.splice(at, 1)
  else st.breakpoints.push(id)
  if (st.run.active) editingHooks.sendBreakpoints([...st.breakpoints]).catch(() => {})
}

// ---- the step list's context menu -----------------------------------------------------

export type StepMenuAction =
  | 'toggleEnabled'
  | 'runFromHere'
  | 'tryStep'
  | 'breakpoint'
  | 'cut'
  | 'copy'
  | 'paste'
  | 'duplicate'
  | 'delete'

export type StepMenuItem =
  | { separator: true }
  | {
      separator?: false
      action: StepMenuAction
      /** Message key of the label. */
      label: 'disableSteps' | 'enableSteps' | 'runFromHere' | 'testStep' | 'menuBreakpoint' | 'cut' | 'copy' | 'paste' | 'menuDuplicate' | 'menuDelete'
      /** Shown after the label as " (n)" when more than one step is selected. */
      count?: number
      glyph: string
      shortcut: string
      disabled: boolean
      danger?: boolean
    }

/** A right-click on a row outside the selection makes it the only selected step. */
export function prepareStepMenu(st: EditorState, id: string): void {
  if (!st.selected.includes(id)) selectStep(st, id)
}

/** The items of the step list's context menu, in order. */
export function stepMenuItems(st: EditorState): StepMenuItem[] {
  const sel = selectedSteps(st)
  const allEnabled = sel.every((s) => s.enabled)
  const n = st.selected.length
  const busy = st.run.active || st.recording
  const notOne = n !== 1
  return [
    {
      action: 'toggleEnabled',
      label: allEnabled ? 'disableSteps' : 'enableSteps',
      count: n > 1 ? n : undefined,
      glyph: 'power',
      shortcut: 'Space',
      disabled: false,
    },
    { separator: true },
    { action: 'runFromHere', label: 'runFromHere', glyph: 'arrow', shortcut: '', disabled: busy || notOne },
    { action: 'tryStep', label: 'testStep', glyph: 'play', shortcut: '', disabled: busy || notOne },
    { action: 'breakpoint', label: 'menuBreakpoint', glyph: 'dot', shortcut: 'F9', disabled: notOne },
    { separator: true },
    { action: 'cut', label: 'cut', glyph: 'scissors', shortcut: 'Ctrl+X', disabled: false },
    { action: 'copy', label: 'copy', glyph: 'copy', shortcut: 'Ctrl+C', disabled: false },
    { action: 'paste', label: 'paste', glyph: 'clipboard', shortcut: 'Ctrl+V', disabled: false },
    { action: 'duplicate', label: 'menuDuplicate', glyph: 'none', shortcut: 'Ctrl+D', disabled: false },
    { separator: true },
    { action: 'delete', label: 'menuDelete', glyph: 'trash', shortcut: 'Delete', disabled: false, danger: true },
  ]
}
