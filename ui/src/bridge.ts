// The interface's only road to the editor's back end: the fifteen commands,
// the four events, the native dialogs and the close veto, over the global
// object that the editor window puts on the page before any script runs.
// In a plain browser there is no such object: commands fail with
// "desktop-only" and subscriptions do nothing.

export interface KolvaneBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>
  /** `held` tells how many payloads the handler has taken but not applied yet. */
  listen(event: string, handler: (payload: unknown) => void, held?: () => number): Promise<() => void>
  onCloseRequested(handler: () => boolean | Promise<boolean>): Promise<() => void>
}

declare global {
  interface Window {
    __KOLVANE__?: KolvaneBridge
  }
}

export const DESKTOP_ONLY = 'desktop-only'

function bridge(): KolvaneBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__KOLVANE__
}

/** True when the page runs inside the editor window. */
export function isDesktop(): boolean {
  return bridge() !== undefined
}

/**
 * How long a command may go unanswered before the back end counts as ended. The editor's page can
 * outlive its back end; without a limit every later call would wait for ever, and a save would
 * never say that it did not happen. Commands that do their work at once answer within seconds.
 */
export const ANSWER_LIMIT_MS = 60_000

// These wait on the user (picking on screen, a file dialog, a question) or on a runner that has no
// time limit of its own: they may take as long as the user does.
const waitsOnUser = new Set(['pick_element', 'pick_window', 'test_target', 'host:open_dialog', 'host:save_dialog', 'host:confirm'])

let noAnswer: (command: string) => unknown = (command) => `no answer to ${command}`

/** What a command that got no answer in time rejects with; the handler may also tell the user. */
export function onNoAnswer(handler: (command: string) => unknown): void {
  noAnswer = handler
}

/** One command; rejects with the back end's error text, or as `onNoAnswer` says when no answer comes. */
export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const b = bridge()
  if (!b) return Promise.reject(DESKTOP_ONLY)
  const answer = b.invoke(name, args) as Promise<T>
  if (waitsOnUser.has(name)) return answer
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(noAnswer(name)), ANSWER_LIMIT_MS)
    answer.then(
      (value) => {
        clearTimeout(timer)
        resolve(value)
      },
      (error) => {
        clearTimeout(timer)
        reject(error)
      },
    )
  })
}

/**
 * Subscribes to an event; the handler receives its payload. A handler that applies its payloads
 * later gives `held`, the number it has taken and not applied yet: the back end waits for it
 * while that number is large, so a fast stream never piles up in the page.
 */
export function listen<T = unknown>(
  event: EventName,
  handler: (payload: T) => void,
  held?: () => number,
): Promise<() => void> {
  const b = bridge()
  if (!b) return Promise.resolve(() => {})
  return b.listen(event, handler as (payload: unknown) => void, held)
}

/** The window closes only when the handler answers true. */
export function onCloseRequested(handler: () => boolean | Promise<boolean>): Promise<() => void> {
  const b = bridge()
  if (!b) return Promise.resolve(() => {})
  return b.onCloseRequested(handler)
}

// --- values that cross the bridge ---

/** A whole script in the script file format. */
export type ScriptValue = Record<string, unknown>
export type Lang = 'vi' | 'ja' | 'en'
export type RunAction = 'pause' | 'resume' | 'step' | 'stop'
export type EventName = 'run-event' | 'run-end' | 'record-step' | 'record-end'

export interface OpenedScript {
  path: string
  script: ScriptValue
  embedded: boolean
}

export interface RunOptions {
  script: ScriptValue
  path: string | null
  startAt: string | null
  breakpoints: string[]
  stepMode: boolean
  lang: Lang
}

/** A runner progress line: `kind` first, then its own members. */
export interface RunEvent {
  kind: string
  [member: string]: unknown
}

/** The end of a run: the runner's outcome, or the editor's own. */
export interface RunEnd {
  ok: boolean
  stopped: boolean
  error: string | null
  failedStep: string | null
  vars: Record<string, unknown>
  [member: string]: unknown
}

// --- the fifteen commands ---

export const openUrl = (url: string) => invoke<null>('open_url', { url })
export const runnerAvailable = () => invoke<boolean>('runner_available')
export const startupPath = () => invoke<string | null>('startup_path')
export const stepTypes = () => invoke<unknown>('step_types')
export const openScript = (path: string) => invoke<OpenedScript>('open_script', { path })
export const saveScript = (path: string, script: ScriptValue) => invoke<null>('save_script', { path, script })
export const exportExe = (path: string, script: ScriptValue) => invoke<number>('export_exe', { path, script })
export const runScript = (o: RunOptions) =>
  invoke<null>('run_script', {
    script: o.script,
    path: o.path,
    startAt: o.startAt,
    breakpoints: o.breakpoints,
    stepMode: o.stepMode,
    lang: o.lang,
  })
export const runControl = (action: RunAction) => invoke<null>('run_control', { action })
export const setBreakpoints = (ids: string[]) => invoke<null>('set_breakpoints', { ids })
export const recordStart = (lang: Lang) => invoke<null>('record_start', { lang })
export const recordStop = () => invoke<null>('record_stop')
export const pickElement = () => invoke<Record<string, unknown> | null>('pick_element')
export const pickWindow = () => invoke<Record<string, unknown> | null>('pick_window')
export const testTarget = (target: unknown) => invoke<boolean>('test_target', { target })

// --- the four events ---

export const onRunEvent = (h: (e: RunEvent) => void) => listen<RunEvent>('run-event', h)
export const onRunEnd = (h: (e: RunEnd) => void) => listen<RunEnd>('run-end', h)
export const onRecordStep = (h: (step: Record<string, unknown> | null) => void) =>
  listen<Record<string, unknown> | null>('record-step', h)
export const onRecordEnd = (h: (count: number) => void) => listen<number>('record-end', h)

// --- native dialogs and the window ---

export interface FileFilter {
  name: string
  extensions: string[]
}

function dialog(kind: 'open' | 'save', args: Record<string, unknown>): Promise<string | null> {
  if (!isDesktop()) return Promise.resolve(null)
  return invoke<string | null>(`host:${kind}_dialog`, args)
}

/** The native open dialog for one script file or exported program. */
export const openScriptDialog = () =>
  dialog('open', { filters: [{ name: 'Kolvane', extensions: ['brix', 'exe'] }] })

const SAVE_FILTERS: Record<string, FileFilter> = {
  brix: { name: 'Kolvane script', extensions: ['brix'] },
  exe: { name: 'Windows app', extensions: ['exe'] },
  png: { name: 'PNG', extensions: ['png'] },
}

/** The native save dialog starting at `defaultPath`, filtered by kind. */
export const saveFileDialog = (defaultPath: string, kind: string) =>
  dialog('save', { defaultPath, filters: SAVE_FILTERS[kind] ? [SAVE_FILTERS[kind]] : [] })

/** The native open dialog for any one file, or one folder. */
export const pickPathDialog = (folder: boolean) => dialog('open', { directory: folder, filters: [] })

/** The page's title, which the editor window shows. */
export function setWindowTitle(text: string): void {
  if (typeof document !== 'undefined') document.title = text
}
