import type { RunState } from './runState'
import { secondsText } from '../views/text'

/** The status bar's text: recording, the running run, or how the last run ended. */
export function statusText(
  st: { recording: boolean; run: RunState },
  stepNumber: (id: string) => number | undefined,
  message: (key: string) => string,
  now: number,
): string {
  if (st.recording) return message('record') + '…'
  const run = st.run
  if (run.active) {
    const head = message(run.paused ? 'paused' : 'running')
    return `${head} · ${message('step').toLowerCase()} ${run.n}/${run.total} · ${secondsText(Math.max(0, now - run.startedAt), ',')} s`
  }
  const last = run.last
  if (!last) return ''
  if (last.ok === true && last.stopped !== true) return `${message('runOk')} · ${secondsText(run.lastMs, ',')} s`
  if (last.error) {
    const id = typeof last.failedStep === 'string' ? last.failedStep : ''
    const num = id ? stepNumber(id) : undefined
    return `${message('runFailed')} ${num ?? ''}: ${last.error}`
  }
  return message('runStopped')
}
