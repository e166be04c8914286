// Run state: how the interface starts and steers runs and recordings, folds the runner's progress
// into the rows, the log and the variables, and shows toasts.

import { markRaw, toRaw } from 'vue'
import type { Backend } from '../backend'
import { errorText } from '../backend'
import { secondsText } from '../views/text'

import type { LogEntry, RunState, StepStatus, Toast } from '../model'
export type { LogEntry, RunState, StepStatus, Toast }

/** The members of a run-end payload that the interface reads. */
export interface RunOutcome {
  ok?: boolean
  stopped?: boolean
  error?: string | null
  failedStep?: string | null
  vars?: Record<string, unknown>
  [key: string]: unknown
}

export type LogLevel = LogEntry['level']

export const maxLogEntries = 3000

interface StepLike {
  id: string
  children?: StepLike[]
  else?: StepLike[]
}

/** The members of the editor's store that runs and recordings read and write. */
export interface RunHost {
  script: { steps: StepLike[] } & Record<string, unknown>
  path: string
  breakpoints: string[]
  selected: string[]
  anchor: string
  run: RunState
  logs: LogEntry[]
  /** The number of "error" lines in `logs`, kept as lines come and go. */
  logErrors: number
  vars: Record<string, unknown>
  recording: boolean
  toast: Toast | null
  bottomTab: string
}

export interface RunDeps {
  backend: () => Backend
  message: (key: string) => string
  lang: () => string
  /** Adds one recorded step as its own undoable edit at the insertion point and selects it. */
  addRecordedStep: (step: unknown) => void
  now?: () => number
  /** Runs the callback at the next frame at least `delayMs` from now; tests pass their own. */
  frame?: (apply: () => void, delayMs: number) => void
  /** The clock of the redraw gap, in milliseconds; tests pass their own. */
  clock?: () => number
}

/**
 * The least time between two writes of a run's progress to the store. A fast run then redraws
 * the views ten times a second rather than at every frame: each redraw costs the page and the
 * browser's drawing several milliseconds, which a run of thousands of steps a second would
 * otherwise take from the runner on a machine of two cores. A run of slow steps still shows
 * each at the next frame.
 */
export const redrawGapMs = 100

function monotonicClock(): number {
  return typeof performance !== 'undefined' ? performance.now() : Date.now()
}

/**
 * What the run events taken since the last frame set, folded as they come: the store gets only the
 * last status of each step, the last value of each variable and the last current step, and the
 * new log lines in one go. A fast run sets the same few of them thousands of times a second, and
 * each write through the store costs its watchers.
 */
interface Batch {
  /** The new lines; no more than the log keeps, once they are written. */
  lines: LogEntry[]
  /** Per step, its last status: the "step" or "stepDone" event that set it. */
  status: Map<string, Record<string, unknown>>
  vars: Map<string, unknown>
  currentId: string
  currentN: number
  hasCurrent: boolean
}

function newBatch(): Batch {
  return { lines: [], status: new Map(), vars: new Map(), currentId: '', currentN: 0, hasCurrent: false }
}

/** The status that a "step" or "stepDone" event gives its step. */
function statusOf(ev: Record<string, unknown>): StepStatus {
  if (ev.kind === 'step') return { state: 'running' }
  const status: StepStatus = { state: ev.ok === true ? 'ok' : 'fail' }
  if (typeof ev.ms === 'number') status.ms = ev.ms
  if (typeof ev.error === 'string') status.error = ev.error
  return status
}

/**
 * The next animation frame, or a short timer when none comes: a minimised window draws no
 * frames, and its run's events must still be shown.
 */
function nextFrame(apply: () => void, delayMs: number): void {
  if (delayMs > 0) {
    setTimeout(() => nextFrame(apply, 0), delayMs)
    return
  }
  let done = false
  const once = () => {
    if (done) return
    done = true
    apply()
  }
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(once)
  setTimeout(once, 100)
}

function errorLines(list: readonly LogEntry[], from = 0, to = list.length): number {
  let n = 0
  for (let i = from; i < to; i++) if (list[i].level === 'error') n++
  return n
}

function countSteps(list: StepLike[]): number {
  let n = 0
  for (const s of list) n += 1 + countSteps(s.children ?? []) + countSteps(s.else ?? [])
  return n
}

function findStepIn(list: StepLike[], id: string): StepLike | undefined {
  for (const s of list) {
    if (s.id === id) return s
    const inner = findStepIn(s.children ?? [], id) ?? findStepIn(s.else ?? [], id)
    if (inner) return inner
  }
  return undefined
}

/**
 * The rows of steps that were under way when the run ended. The runner reports no end for a step
 * that a stop interrupted, nor for one it was in when it died; such a row would otherwise spin
 * until the next run. The step the outcome names as failed takes its error, and so does every
 * step under way when the run failed without naming one (the runner ended under it); the rest
 * were stopped.
 */
function settleRunningSteps(status: Record<string, StepStatus>, out: RunOutcome): void {
  const failedStep = typeof out.failedStep === 'string' ? out.failedStep : ''
  const failed = out.ok !== true && out.stopped !== true && typeof out.error === 'string' && out.error !== ''
  for (const id of Object.keys(status)) {
    if (status[id].state !== 'running') continue
    status[id] =
      failed && (id === failedStep || !failedStep) ? { state: 'fail', error: out.error as string } : { state: 'stopped' }
  }
}

function two(n: number): string {
  return String(n).padStart(2, '0')
}

export function logTime(d: Date): string {
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}.${String(d.getMilliseconds()).padStart(3, '0')}`
}

export interface RunOptions {
  only?: string
  startAt?: string
  stepMode?: boolean
}

export class RunController {
  private toastTimer: ReturnType<typeof setTimeout> | null = null
  private frameAsked = false
  /** What the run events taken since the last frame set, not yet in the store; none when empty. */
  private batch: Batch | null = null
  /** The last log time made, and its clock reading: lines of one millisecond share it. */
  private lastTime = { ms: NaN, text: '' }
  /** Each log line's key for the views; never reused. */
  private nextSeq = 0
  /** When the run's progress was last written to the store, by the redraw gap's clock. */
  private lastWrite = -Infinity

  constructor(
    private readonly state: RunHost,
    private readonly deps: RunDeps,
  ) {}

  private now(): number {
    return this.deps.now ? this.deps.now() : Date.now()
  }

  appendLog(level: LogLevel, text: string, id?: string): void {
    const entry = this.logEntry(level, text, id)
    const b = this.batch
    if (!b) {
      this.addLines([entry])
      return
    }
    b.lines.push(entry)
    // lines the log would drop before they are ever drawn go now, a half log at a time
    if (b.lines.length >= 2 * maxLogEntries) b.lines.splice(0, b.lines.length - maxLogEntries)
  }

  private logEntry(level: LogLevel, text: string, id?: string): LogEntry {
    const ms = this.now()
    if (ms !== this.lastTime.ms) this.lastTime = { ms, text: logTime(new Date(ms)) }
    const entry: LogEntry = { seq: this.nextSeq++, time: this.lastTime.text, level, text }
    if (id) entry.id = id
    // a line never changes once written: the views read it without a proxy of its own
    return markRaw(entry)
  }

  /** Writes what the events since the last frame set to the store, in the order it was first set. */
  private writeBatch(): void {
    const b = this.batch
    if (!b) return
    this.batch = null
    this.lastWrite = (this.deps.clock ?? monotonicClock)()
    const run = this.state.run
    if (b.hasCurrent) {
      run.current = b.currentId
      run.n = b.currentN
    }
    if (b.status.size) {
      const status = run.status
      for (const [id, ev] of b.status) status[id] = statusOf(ev)
    }
    if (b.vars.size) {
      const vars = this.state.vars
      for (const [name, value] of b.vars) vars[name] = value
    }
    this.addLines(b.lines)
  }

  clearLog(): void {
    // a new array: a splice of a full log would move each of its lines through the store
    this.state.logs = []
    this.state.logErrors = 0
  }

  /** Adds lines at the end; past the cap the oldest go, and the lines that stay are the same objects. */
  private addLines(added: LogEntry[]): void {
    if (added.length === 0) return
    const st = this.state
    const old = toRaw(st.logs)
    if (old.length + added.length <= maxLogEntries) {
      // many lines as one new array, for the same reason as below
      if (added.length === 1) st.logs.push(added[0])
      else st.logs = old.concat(added)
      st.logErrors += errorLines(added)
      return
    }
    const fresh = added.length > maxLogEntries ? added.slice(added.length - maxLogEntries) : added
    const dropped = old.length + fresh.length - maxLogEntries
    const errors = st.logErrors - errorLines(old, 0, dropped) + errorLines(fresh)
    // one new array rather than a splice: a splice moves every kept line through the store
    st.logs = old.slice(dropped).concat(fresh)
    st.logErrors = errors
  }

  showToast(text: string, error = false): void {
    const toast: Toast = { text, error }
    this.state.toast = toast
    if (this.toastTimer !== null) clearTimeout(this.toastTimer)
    this.toastTimer = setTimeout(
      () => {
        // A later toast has its own timer; this one removes only itself.
        if (this.state.toast && toRaw(this.state.toast) === toast) this.state.toast = null
      },
      error ? 6000 : 2600,
    )
  }

  private showError(e: unknown): void {
    this.showToast(errorText(e), true)
  }

  private selectOnly(id: string): void {
    this.state.selected = [id]
    this.state.anchor = id
  }

  async startRun(opts: RunOptions = {}): Promise<void> {
    const st = this.state
    const backend = this.deps.backend()
    if (!backend.isDesktop) {
      this.showToast(this.deps.message('desktopOnly'), true)
      return
    }
    if (st.run.active || st.recording) return
    const copy = JSON.parse(JSON.stringify(st.script)) as RunHost['script']
    if (opts.only) {
      const step = findStepIn(copy.steps, opts.only)
      copy.steps = step ? [JSON.parse(JSON.stringify(step))] : []
    }
    const run = st.run
    run.active = true
    run.paused = false
    run.pausedAt = ''
    run.current = ''
    run.status = {}
    run.n = 0
    run.total = countSteps(st.script.steps)
    run.startedAt = this.now()
    run.last = null
    this.clearLog()
    st.vars = {}
    st.bottomTab = 'log'
    if (opts.only) run.total = countSteps(copy.steps)
    try {
      await backend.call('run_script', {
        script: copy,
        path: st.path ? st.path : null,
        startAt: opts.startAt ?? null,
        breakpoints: [...st.breakpoints],
        stepMode: !!opts.stepMode,
        lang: this.deps.lang(),
      })
    } catch (e) {
      run.active = false
      this.showError(e)
    }
  }

  /** Pause, resume, next step and stop; their failures are not shown. */
  control(action: 'pause' | 'resume' | 'step' | 'stop'): void {
    this.deps
      .backend()
      .call('run_control', { action })
      .catch(() => {})
  }

  /**
   * Takes one run-event. It is folded at once into what the next write puts in the store, so the
   * page holds no backlog however fast the runner reports; the write comes at the next frame, no
   * sooner than `redrawGapMs` after the last one.
   */
  queueRunEvent(payload: unknown): void {
    if (!this.batch) this.batch = newBatch()
    this.applyRunEvent(payload)
    if (!this.frameAsked) {
      this.frameAsked = true
      const delay = Math.max(0, this.lastWrite + redrawGapMs - (this.deps.clock ?? monotonicClock)())
      ;(this.deps.frame ?? nextFrame)(() => {
        this.frameAsked = false
        this.writeBatch()
      }, delay)
    }
  }

  applyRunEvent(payload: unknown): void {
    if (!payload || typeof payload !== 'object') return
    const ev = payload as Record<string, unknown>
    const id = typeof ev.id === 'string' ? ev.id : ''
    const b = this.batch
    switch (ev.kind) {
      case 'step': {
        const run = this.state.run
        const n = typeof ev.n === 'number' ? ev.n : b?.hasCurrent ? b.currentN : run.n
        if (b) {
          b.currentId = id
          b.currentN = n
          b.hasCurrent = true
          b.status.set(id, ev)
        } else {
          run.current = id
          run.n = n
          run.status[id] = statusOf(ev)
        }
        this.appendLog('step', `${ev.n ?? ''}  ${ev.line ?? ''}`, id)
        break
      }
      case 'stepDone':
        if (b) b.status.set(id, ev)
        else this.state.run.status[id] = statusOf(ev)
        if (ev.ok !== true) this.appendLog('error', typeof ev.error === 'string' ? ev.error : '', id)
        break
      case 'log':
        this.appendLog(ev.level === 'warn' ? 'warn' : 'info', String(ev.text ?? ''))
        break
      case 'var':
        if (typeof ev.name !== 'string') break
        if (b) b.vars.set(ev.name, ev.value)
        else this.state.vars[ev.name] = ev.value
        break
      case 'paused': {
        // the rows show what came before the pause as the run waits
        this.writeBatch()
        const run = this.state.run
        run.paused = true
        run.pausedAt = id
        if (id) this.selectOnly(id)
        break
      }
      case 'resumed': {
        this.writeBatch()
        const run = this.state.run
        run.paused = false
        run.pausedAt = ''
        break
      }
      case 'end':
        if (typeof ev.ms === 'number') this.state.run.lastMs = ev.ms
        break
      default:
        break
    }
  }

  /** Takes the run's end: applied after every event taken before it, at once. */
  applyRunEnd(payload: unknown): void {
    this.writeBatch()
    this.finishRun(payload)
  }

  private finishRun(payload: unknown): void {
    const out: RunOutcome = payload && typeof payload === 'object' ? (payload as RunOutcome) : {}
    const st = this.state
    const run = st.run
    run.active = false
    run.paused = false
    run.pausedAt = ''
    run.current = ''
    run.last = out
    settleRunningSteps(run.status, out)
    st.vars = out.vars && typeof out.vars === 'object' ? JSON.parse(JSON.stringify(out.vars)) : {}
    const m = this.deps.message
    if (out.ok === true && out.stopped !== true) {
      this.appendLog('ok', `${m('runOk')} · ${secondsText(run.lastMs, '.')} s`)
    } else if (out.error) {
      const failed = typeof out.failedStep === 'string' && out.failedStep ? out.failedStep : undefined
      this.appendLog('error', `${m('runFailed')}: ${out.error}`, failed)
      if (failed) this.selectOnly(failed)
      st.bottomTab = 'log'
    } else {
      this.appendLog('warn', m('runStopped'))
    }
  }

  async toggleRecording(): Promise<void> {
    const st = this.state
    const backend = this.deps.backend()
    if (!backend.isDesktop) {
      this.showToast(this.deps.message('desktopOnly'), true)
      return
    }
    if (st.recording) {
      // The flag stays set until the recorder reports its end.
      backend.call('record_stop').catch(() => {})
      return
    }
    try {
      await backend.call('record_start', { lang: this.deps.lang() })
      st.recording = true
    } catch (e) {
      this.showError(e)
    }
  }

  onRecordStep(step: unknown): void {
    if (!step || typeof step !== 'object') return
    this.deps.addRecordedStep(step)
  }

  onRecordEnd(count: unknown): void {
    this.state.recording = false
    this.showToast(`${typeof count === 'number' ? count : 0} ${this.deps.message('recorded')}`)
  }
}
