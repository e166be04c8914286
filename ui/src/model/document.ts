// The document half of the editor's store: the script being edited, where it
// came from and whether it changed, the functions that read and rearrange the
// step tree, step ids, the shaping of a script received from the back end,
// and the undo history. Every change to the document goes through
// `commitEdit` or `commitCoalesced`.

import { isReactive, markRaw, reactive, toRaw } from 'vue'
import { defaultParams, type Params } from './catalog'
import { restoreSnapshot, sameShape, Snapshotter, type Snapshot } from './snapshot'

export type { Params } from './catalog'

export interface Step {
  id: string
  type: string
  enabled: boolean
  comment?: string
  params: Params
  children?: Step[]
  else?: Step[]
}

export interface Settings {
  stepDelay: number
  timeout: number | null
  onError: 'stop' | 'continue'
  retries: number
  askBeforeRun: boolean
  runAsAdmin: boolean
  abortHotkey: string
  showOverlay: boolean
}

export interface VarDef {
  name: string
  value: string
  ask: boolean
  prompt?: string
}

export interface Script {
  format: string
  version: number
  name: string
  settings: Settings
  vars: VarDef[]
  steps: Step[]
}

export type Branch = 'children' | 'else'

export type DropPlace =
  | { kind: 'end' }
  | { kind: 'before' | 'after'; id: string }
  | { kind: 'into'; id: string; branch: Branch }

export interface StepStatus {
  /** "stopped": the step was under way when its run ended without finishing it. */
  state: 'running' | 'ok' | 'fail' | 'stopped'
  ms?: number
  error?: string
}

export interface RunState {
  active: boolean
  paused: boolean
  pausedAt: string
  current: string
  n: number
  total: number
  startedAt: number
  status: Record<string, StepStatus>
  last: Record<string, unknown> | null
  lastMs: number
}

export interface LogEntry {
  /** The line's key: given once, in order, never reused. */
  seq: number
  time: string
  level: 'step' | 'ok' | 'error' | 'warn' | 'info'
  text: string
  id?: string
}

export interface Toast {
  text: string
  error: boolean
}

/** A millisecond clock; tests pass a fake one. */
export type Clock = () => number

/** The undo history: not reactive (it holds large frozen snapshots). */
export interface UndoHistory {
  undo: Snapshot[]
  redo: Snapshot[]
  lastKey: string | undefined
  lastTime: number
  now: Clock
  snapshots: Snapshotter
  /** A snapshot known to equal the document, when one is. */
  current: Snapshot | undefined
  /** Counts the documents loaded, so that a late answer about an earlier one is told apart. */
  document: number
  /** Counts every change of the document: each edit, also one that costs no snapshot, each undo and redo. */
  changes: number
}

export interface EditorState {
  script: Script
  path: string
  embedded: boolean
  dirty: boolean
  selected: string[]
  anchor: string
  breakpoints: string[]
  run: RunState
  logs: LogEntry[]
  /** The number of "error" lines in `logs`. */
  logErrors: number
  vars: Record<string, unknown>
  recording: boolean
  toast: Toast | null
  bottomTab: 'log' | 'vars' | 'errors'
  /** Sizes of the two undo stacks, for the toolbar's buttons. */
  undoDepth: number
  redoDepth: number
  /**
   * Counts the changes of the tree's shape (which step is where). A view that
   * walks the whole tree reads the plain objects and follows this one number,
   * rather than a dependency on every step of a script of thousands.
   */
  revision: number
  /**
   * Counts every change of the document, also one to a single field. A view that reads step
   * members from the plain tree follows this number instead of every member it reads.
   */
  edits: number
  readonly history: UndoHistory
}

export const UNDO_LIMIT = 200
export const COALESCE_MS = 1500

export const defaultSettings: Readonly<Settings> = Object.freeze({
  stepDelay: 150,
  timeout: 10,
  onError: 'stop',
  retries: 0,
  askBeforeRun: false,
  runAsAdmin: false,
  abortHotkey: 'Pause',
  showOverlay: true,
})

export function idleRunState(): RunState {
  return {
    active: false,
    paused: false,
    pausedAt: '',
    current: '',
    n: 0,
    total: 0,
    startedAt: 0,
    status: {},
    last: null,
    lastMs: 0,
  }
}

export function newScriptDocument(name: string): Script {
  return {
    format: 'kolvane',
    version: 1,
    name,
    settings: { ...defaultSettings },
    vars: [],
    steps: [],
  }
}

export interface EditorOptions {
  /** Name of the initial empty document. */
  name?: string
  now?: Clock
}

export function createEditorState(opts: EditorOptions = {}): EditorState {
  const history: UndoHistory = markRaw({
    undo: [],
    redo: [],
    lastKey: undefined,
    lastTime: 0,
    now: opts.now ?? (() => Date.now()),
    snapshots: new Snapshotter(),
    current: undefined,
    document: 0,
    changes: 0,
  })
  return reactive({
    script: newScriptDocument(opts.name ?? 'New script'),
    path: '',
    embedded: false,
    dirty: false,
    selected: [],
    anchor: '',
    breakpoints: [],
    run: idleRunState(),
    logs: [],
    logErrors: 0,
    vars: {},
    recording: false,
    toast: null,
    bottomTab: 'log',
    undoDepth: 0,
    redoDepth: 0,
    revision: 0,
    edits: 0,
    history,
  }) as unknown as EditorState
}

// ---- JSON helpers ---------------------------------------------------------

/** Deep copy through JSON text: members that hold no value are dropped. */
export function jsonCopy<T>(v: T): T {
  return JSON.parse(JSON.stringify(toRaw(v))) as T
}

/**
 * A copy of a JSON value's arrays and objects that shares its texts: a text cannot change, and a
 * copy of a long one through JSON text held the value three times over at once, more than the
 * page has for a script with a text of a few hundred million characters.
 */
export function treeCopy<T>(v: T): T {
  const raw = toRaw(v) as unknown
  if (Array.isArray(raw)) return raw.map((x) => treeCopy(x)) as T
  if (raw !== null && typeof raw === 'object') {
    // members as own data, as JSON text gives them: a member named "__proto__" stays a member
    return Object.fromEntries(
      Object.entries(raw)
        .filter(([, x]) => x !== undefined)
        .map(([k, x]) => [k, treeCopy(x)]),
    ) as T
  }
  return raw as T
}

function isObject(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === 'object' && !Array.isArray(v)
}

/** Shapes a step (and its nested steps) the way a loaded step is shaped. */
export function shapeLoadedStep(step: Step): void {
  step.enabled = step.enabled !== false
  if (!isObject(step.params)) step.params = {}
  if (Array.isArray(step.children)) for (const c of step.children) shapeLoadedStep(c)
  if (Array.isArray(step.else)) for (const c of step.else) shapeLoadedStep(c)
}

/** The shape every script received from the back end takes before it becomes the document. */
export function normalizeScript(received: unknown): Script {
  const r = isObject(received) ? received : {}
  const settings: Settings = { ...defaultSettings }
  if (isObject(r.settings)) Object.assign(settings, jsonCopy(r.settings))
  const script: Script = {
    format: 'kolvane',
    version: typeof r.version === 'number' ? r.version : 1,
    name: typeof r.name === 'string' ? r.name : '',
    settings,
    vars: Array.isArray(r.vars) ? treeCopy(r.vars as VarDef[]) : [],
    steps: Array.isArray(r.steps) ? treeCopy(r.steps as Step[]) : [],
  }
  for (const s of script.steps) shapeLoadedStep(s)
  return script
}

// ---- tree functions (pure) -------------------------------------------------

export function flattenSteps(list: readonly Step[]): Step[] {
  const out: Step[] = []
  const walk = (l: readonly Step[] | undefined) => {
    if (!l) return
    for (const s of l) {
      out.push(s)
      walk(s.children)
      walk(s.else)
    }
  }
  walk(list)
  return out
}

export interface StepLocation {
  list: Step[]
  index: number
  parent: Step | undefined
  branch: Branch | undefined
}

export function locateStep(list: Step[], id: string): StepLocation | undefined {
  const walk = (l: Step[], parent: Step | undefined, branch: Branch | undefined): StepLocation | undefined => {
    for (let i = 0; i < l.length; i++) {
      const s = l[i]
      if (s.id === id) return { list: l, index: i, parent, branch }
      if (s.children) {
        const r = walk(s.children, s, 'children')
        if (r) return r
      }
      if (s.else) {
        const r = walk(s.else, s, 'else')
        if (r) return r
      }
    }
    return undefined
  }
  return walk(list, undefined, undefined)
}

export function findStep(list: Step[], id: string): Step | undefined {
  const loc = locateStep(list, id)
  return loc ? loc.list[loc.index] : undefined
}

export function isBlock(step: Step | undefined): boolean {
  return !!step && (step.type === 'if' || step.type === 'loop')
}

export function containsStep(step: Step, id: string): boolean {
  if (step.id === id) return true
  for (const c of step.children ?? []) if (containsStep(c, id)) return true
  for (const c of step.else ?? []) if (containsStep(c, id)) return true
  return false
}

/** Step id to its 1-based position in pre-order. */
export function stepNumbers(list: readonly Step[]): Map<string, number> {
  const m = new Map<string, number>()
  flattenSteps(list).forEach((s, i) => m.set(s.id, i + 1))
  return m
}

export function parentStep(script: Script, id: string): Step | undefined {
  const parent = locateStep(rawSteps(script), id)?.parent
  return parent && writerFor(script)(parent)
}

export function currentStep(state: EditorState): Step | undefined {
  const id = state.selected[state.selected.length - 1]
  return id === undefined ? undefined : findStep(state.script.steps, id)
}

// The functions that change the tree search the plain objects under a
// reactive document (reading through Vue's proxies costs several times
// more) and make their changes through the proxies, so every view still
// sees them.
type Writer = <T extends object>(v: T) => T

function writerFor(script: Script): Writer {
  return isReactive(script) ? <T extends object>(v: T) => reactive(v) as T : <T extends object>(v: T) => v
}

/** The object as the script's own proxies see it, so changes made to it reach the views. */
export function writable<T extends object>(script: Script, v: T): T {
  return writerFor(script)(toRaw(v))
}

/** Where a list of steps hangs: the script's top level, or a block's branch. */
interface ListHome {
  owner: Script | Step
  key: 'steps' | Branch
}

function homeOf(script: Script, parent: Step | undefined, branch: Branch | undefined): ListHome {
  return parent && branch ? { owner: parent, key: branch } : { owner: script, key: 'steps' }
}

/**
 * Splices a list of the script. In a document the views watch, a splice
 * through the proxy reads and writes every later element one by one (tens of
 * milliseconds on a long script); the changed copy is put in the list's place
 * instead, so the views see one change. A plain script is spliced in place.
 */
function spliceList(script: Script, home: ListHome, start: number, deleteCount: number, items: Step[] = []): Step[] {
  const owner = toRaw(home.owner) as unknown as Record<string, unknown>
  const list = owner[home.key] as Step[]
  if (!isReactive(script)) return list.splice(start, deleteCount, ...items)
  const next = list.slice()
  const removed = next.splice(start, deleteCount, ...items)
  ;(reactive(owner) as Record<string, unknown>)[home.key] = next
  return removed
}

/** Step id to step, searched on the plain objects (first one in pre-order for a repeated id). */
export function stepIndex(script: Script): Map<string, Step> {
  const m = new Map<string, Step>()
  for (const s of flattenSteps(rawSteps(script))) if (!m.has(s.id)) m.set(s.id, s)
  return m
}

function rawSteps(script: Script): Step[] {
  return toRaw(script).steps
}

/** The list and index a place stands for. */
function resolveDropPlace(script: Script, place: DropPlace): { home: ListHome; index: number } | undefined {
  switch (place.kind) {
    case 'end':
      return { home: homeOf(script, undefined, undefined), index: rawSteps(script).length }
    case 'into': {
      const step = findStep(rawSteps(script), place.id)
      if (!step || !isBlock(step)) return undefined
      if (!Array.isArray(step[place.branch])) writerFor(script)(step)[place.branch] = []
      return { home: homeOf(script, step, place.branch), index: (toRaw(step[place.branch]) as Step[]).length }
    }
    case 'before':
    case 'after': {
      const loc = locateStep(rawSteps(script), place.id)
      if (!loc) return undefined
      return { home: homeOf(script, loc.parent, loc.branch), index: place.kind === 'before' ? loc.index : loc.index + 1 }
    }
  }
}

export function insertSteps(script: Script, steps: Step[], place: DropPlace): boolean {
  const at = resolveDropPlace(script, place)
  if (!at) return false
  spliceList(script, at.home, at.index, 0, steps)
  return true
}

export function removeSteps(script: Script, ids: readonly string[]): Step[] {
  // Same outcome as taking the ids out one after the other, in one walk: a
  // step goes out on its own unless a step around it is named earlier (then
  // it leaves inside that one and counts as not found).
  const order = new Map<string, number>()
  ids.forEach((id, i) => {
    if (!order.has(id)) order.set(id, i)
  })
  const taken = new Map<string, Step>()
  const pending = new Map<Step[], { home: ListHome; at: Set<number> }>()
  // the list's home is made only for a list that loses a step: one per step would cost a long
  // script more than the walk itself
  const walk = (list: Step[] | undefined, parent: Step | undefined, branch: Branch | undefined, firstAround: number) => {
    if (!list) return
    for (let i = 0; i < list.length; i++) {
      const s = list[i]
      const o = order.get(s.id)
      let around = firstAround
      if (o !== undefined && o < firstAround && !taken.has(s.id)) {
        taken.set(s.id, s)
        let p = pending.get(list)
        if (!p) pending.set(list, (p = { home: homeOf(script, parent, branch), at: new Set() }))
        p.at.add(i)
        around = o
      }
      walk(s.children, s, 'children', around)
      walk(s.else, s, 'else', around)
    }
  }
  walk(rawSteps(script), undefined, undefined, Infinity)
  for (const [list, { home, at }] of pending) {
    const kept = list.filter((_, i) => !at.has(i))
    spliceList(script, home, 0, list.length, kept)
  }
  const out: Step[] = []
  const seen = new Set<string>()
  for (const id of ids) {
    const s = taken.get(id)
    if (s && !seen.has(id)) {
      seen.add(id)
      out.push(s)
    }
  }
  return out
}

/**
 * Moves the steps to the place. False when the move is refused (a step is
 * missing, or the place lies inside a moved step) or the place stopped
 * resolving; true when moved or when nothing needed to move.
 */
export function moveSteps(script: Script, ids: readonly string[], place: DropPlace): boolean {
  // the pre-order place of the moved steps alone: a map of every step would cost a long script
  // more than the move
  const wanted = new Set(ids)
  const pos = new Map<string, number>()
  let at = 0
  const walk = (l: Step[] | undefined) => {
    if (!l) return
    for (const s of l) {
      if (wanted.has(s.id) && !pos.has(s.id)) pos.set(s.id, at)
      at++
      walk(s.children)
      walk(s.else)
    }
  }
  walk(rawSteps(script))
  if (place.kind !== 'end') {
    // the place's step and every block around it: a moved step among them
    // would be dropped into itself
    const around = new Set(pathTo(rawSteps(script), place.id).map((s) => s.id))
    const self = ids.length === 1 && ids[0] === place.id && place.kind !== 'into'
    for (const id of ids) {
      if (!pos.has(id)) return false
      if (around.has(id) && !self) return false
    }
    if (place.kind !== 'into' && ids.includes(place.id)) return true
  }
  const ordered = ids.filter((id) => pos.has(id)).sort((a, b) => pos.get(a)! - pos.get(b)!)
  const moved = removeSteps(script, ordered)
  if (insertSteps(script, moved, place)) return true
  spliceList(script, homeOf(script, undefined, undefined), rawSteps(script).length, 0, moved)
  return false
}

/** The steps from the top level down to the step with the id, both included; empty when absent. */
export function pathTo(list: Step[], id: string): Step[] {
  const chain: Step[] = []
  const walk = (l: Step[] | undefined): boolean => {
    if (!l) return false
    for (const s of l) {
      chain.push(s)
      if (s.id === id || walk(s.children) || walk(s.else)) return true
      chain.pop()
    }
    return false
  }
  walk(list)
  return chain
}

export function shiftStep(script: Script, id: string, delta: number): boolean {
  const loc = locateStep(rawSteps(script), id)
  if (!loc) return false
  const to = loc.index + delta
  if (to < 0 || to >= loc.list.length) return false
  const home = homeOf(script, loc.parent, loc.branch)
  const [s] = spliceList(script, home, loc.index, 1)
  spliceList(script, home, to, 0, [s])
  return true
}

let idCounter = 0

/** Makes ids unused in the script; each id it gives is taken from then on. */
export function stepIdMaker(script: Script, now: Clock = Date.now): () => string {
  const taken = new Set(flattenSteps(rawSteps(script)).map((s) => s.id))
  return () => {
    for (;;) {
      idCounter += 1
      const time = now().toString(36)
      const id = 's' + time.slice(-4) + idCounter.toString(36)
      if (!taken.has(id)) {
        taken.add(id)
        return id
      }
    }
  }
}

export function newStepId(script: Script, now: Clock = Date.now): string {
  return stepIdMaker(script, now)()
}

/** A new step of the type with the catalog's defaults overlaid by `params`. */
export function createStep(script: Script, type: string, params: Params = {}, makeId = stepIdMaker(script)): Step {
  const step: Step = { id: makeId(), type, enabled: true, params: { ...defaultParams(type), ...jsonCopy(params) } }
  if (type === 'if' || type === 'loop') step.children = []
  return step
}

/** A deep copy of the steps in which every step, nested ones included, has a new id. */
export function cloneWithNewIds(script: Script, steps: readonly Step[], makeId = stepIdMaker(script)): Step[] {
  const copy = jsonCopy(steps as Step[])
  const renew = (l: Step[] | undefined) => {
    if (!l) return
    for (const s of l) {
      s.id = makeId()
      renew(s.children)
      renew(s.else)
    }
  }
  renew(copy)
  return copy
}

export function duplicateSteps(script: Script, ids: readonly string[]): string[] {
  // Where each step stands, from one walk: looking each id up would cost a walk per step.
  const where = new Map<string, { list: Step[]; index: number; home: ListHome }>()
  const walk = (list: Step[] | undefined, home: ListHome) => {
    if (!list) return
    list.forEach((s, index) => {
      if (!where.has(s.id)) where.set(s.id, { list, index, home })
      walk(s.children, homeOf(script, s, 'children'))
      walk(s.else, homeOf(script, s, 'else'))
    })
  }
  walk(rawSteps(script), homeOf(script, undefined, undefined))
  const makeId = stepIdMaker(script)
  // The copies of each list by the index of the step they follow; each list is then put together
  // once, since a splice per copy copies the whole list each time.
  const plans = new Map<Step[], { home: ListHome; after: Map<number, Step[]> }>()
  const out: string[] = []
  for (const id of ids) {
    const at = where.get(id)
    if (!at) continue
    const [copy] = cloneWithNewIds(script, [at.list[at.index]], makeId)
    let plan = plans.get(at.list)
    if (!plan) plans.set(at.list, (plan = { home: at.home, after: new Map() }))
    const copies = plan.after.get(at.index)
    if (copies) copies.push(copy)
    else plan.after.set(at.index, [copy])
    out.push(copy.id)
  }
  for (const [list, { home, after }] of plans) {
    const next: Step[] = []
    list.forEach((s, index) => {
      next.push(s)
      const copies = after.get(index)
      if (copies) next.push(...copies)
    })
    spliceList(script, home, 0, list.length, next)
  }
  return out
}

/** The ids that do not lie inside another step named in the list, in the given order. */
export function topmostSelection(script: Script, ids: readonly string[]): string[] {
  const named = new Set(ids)
  const inside = new Set<string>()
  const walk = (l: Step[] | undefined, under: boolean) => {
    if (!l) return
    for (const s of l) {
      if (under) inside.add(s.id)
      const below = under || named.has(s.id)
      walk(s.children, below)
      walk(s.else, below)
    }
  }
  walk(rawSteps(script), false)
  return ids.filter((id) => !inside.has(id))
}

// ---- document lifecycle ----------------------------------------------------

function resetHistory(state: EditorState): void {
  const h = state.history
  h.undo.length = 0
  h.redo.length = 0
  h.lastKey = undefined
  h.lastTime = 0
  h.snapshots.reset()
  h.current = undefined
  h.document++
  h.changes = 0
  state.undoDepth = 0
  state.redoDepth = 0
  state.revision++
  state.edits++
}

export function loadDocument(state: EditorState, script: unknown, path: string, embedded: boolean): void {
  state.script = normalizeScript(script)
  state.path = embedded ? '' : path
  state.embedded = embedded
  state.dirty = embedded
  const first = state.script.steps[0]
  state.selected = first ? [first.id] : []
  state.anchor = ''
  state.breakpoints = []
  // The last run's outcome, time and counts belong to the document it ran, not to this one. A run
  // still going keeps its own until its end comes: its Stop must still reach it.
  if (state.run.active) state.run.status = {}
  else state.run = idleRunState()
  state.logs = []
  state.logErrors = 0
  state.vars = {}
  resetHistory(state)
}

export function newDocument(state: EditorState, name: string): void {
  loadDocument(state, newScriptDocument(name), '', false)
}

// ---- undo --------------------------------------------------------------------

function rawScript(state: EditorState): Script {
  return toRaw(state.script)
}

// Every change goes through a commit, so the snapshot taken after the last
// commit, undo or redo still stands for the document at the next one; only a
// coalesced edit, which takes none, makes a fresh one necessary.
function currentSnapshot(state: EditorState): Snapshot {
  const h = state.history
  return h.current ?? (h.current = h.snapshots.take(rawScript(state)))
}

function syncDepths(state: EditorState): void {
  state.undoDepth = state.history.undo.length
  state.redoDepth = state.history.redo.length
}

/** A change applied inside a commit; answering false asks to take it back. */
export type Change = (script: Script) => boolean | void

export interface CommitOptions {
  /**
   * The change only moves steps about (no member of any step but its branches changes), so the
   * snapshot after it need not write the steps out again.
   */
  movesOnly?: boolean
}

/**
 * Applies the change as one undoable edit. A change that alters nothing, or
 * that answers false (a refused move), leaves the document, its dirty flag
 * and both stacks as they were. Answers whether an edit was recorded.
 */
export function commitEdit(state: EditorState, change: Change, opts: CommitOptions = {}): boolean {
  const h = state.history
  const before = currentSnapshot(state)
  let answer: boolean | void
  try {
    answer = change(state.script)
  } catch (e) {
    // part of the change may have happened: the next commit looks afresh
    h.current = undefined
    h.changes++
    state.edits++
    state.revision++
    throw e
  }
  const after = h.snapshots.take(rawScript(state), opts.movesOnly === true)
  h.current = after
  if (after === before) return false
  if (!sameShape(before, after)) state.revision++
  if (answer === false) {
    state.script = restoreSnapshot(before)
    h.snapshots.adopt(before)
    h.current = before
    return false
  }
  h.undo.push(before)
  if (h.undo.length > UNDO_LIMIT) h.undo.splice(0, h.undo.length - UNDO_LIMIT)
  h.redo.length = 0
  // an edit that is not part of a typing run ends that run
  h.lastKey = undefined
  h.changes++
  state.edits++
  state.dirty = true
  syncDepths(state)
  return true
}

/**
 * An edit of one field: successive edits with the same key, each within
 * 1,500 ms of the previous, share one undo step.
 */
export function commitCoalesced(state: EditorState, key: string, change: Change): boolean {
  const h = state.history
  const now = h.now()
  if (h.lastKey === key && now - h.lastTime < COALESCE_MS) {
    // a coalesced edit changes one field, never the shape of the tree
    h.current = undefined
    change(state.script)
    h.changes++
    state.edits++
    state.dirty = true
    h.lastTime = now
    return true
  }
  const committed = commitEdit(state, change)
  // only a recorded snapshot can be the start of a typing run
  if (committed) {
    h.lastKey = key
    h.lastTime = now
  }
  return committed
}

function dropMissingSelection(state: EditorState): void {
  const ids = new Set(flattenSteps(rawSteps(state.script)).map((s) => s.id))
  state.selected = state.selected.filter((id) => ids.has(id))
}

function travel(state: EditorState, from: Snapshot[], to: Snapshot[]): boolean {
  const h = state.history
  const target = from.pop()
  if (!target) return false
  to.push(currentSnapshot(state))
  if (to.length > UNDO_LIMIT) to.splice(0, to.length - UNDO_LIMIT)
  state.script = restoreSnapshot(target)
  h.snapshots.adopt(target)
  h.current = target
  state.revision++
  h.changes++
  state.edits++
  state.dirty = true
  h.lastKey = undefined
  dropMissingSelection(state)
  syncDepths(state)
  return true
}

export function undo(state: EditorState): boolean {
  return travel(state, state.history.undo, state.history.redo)
}

export function redo(state: EditorState): boolean {
  return travel(state, state.history.redo, state.history.undo)
}

/** Which document is open and how far it has been changed: taken when a save sends the document. */
export interface DocumentMark {
  readonly document: number
  readonly changes: number
}

export function documentMark(state: EditorState): DocumentMark {
  return { document: state.history.document, changes: state.history.changes }
}

/**
 * The document as it stood at the mark was saved to the path. The path is kept only when the same
 * document is still open, and the document counts as saved only when nothing changed since the
 * mark: an edit made while the save was under way is not in the file. Answers whether the
 * document is now saved.
 */
export function markSaved(state: EditorState, mark: DocumentMark, path: string): boolean {
  const h = state.history
  if (mark.document !== h.document) return false
  state.path = path
  state.embedded = false
  if (mark.changes !== h.changes) return false
  state.dirty = false
  return true
}

export function canUndo(state: EditorState): boolean {
  return state.undoDepth > 0
}

export function canRedo(state: EditorState): boolean {
  return state.redoDepth > 0
}

/** Coalescing keys of the field editors. */
export const editKeys = {
  param: (stepId: string, key: string) => `${stepId}.${key}`,
  member: (stepId: string, member: 'enabled' | 'comment') => `${stepId}.$${member}`,
  name: () => '$name',
  setting: (key: string) => `$set.${key}`,
  variable: (index: number, member: string) => `$var.${index}.${member}`,
}
