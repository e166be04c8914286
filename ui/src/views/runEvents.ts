// The main window's ear for the back end: the four events of runs and recordings, and the clock
// of the elapsed time shown while a run is active.

import { onBeforeUnmount, onMounted, ref, watch } from 'vue'
import type { Unlisten } from '../backend'
import { backend, runs } from './app'
import { state } from './model'

export function useRunEvents() {
  const now = ref(Date.now())
  let tick: ReturnType<typeof setInterval> | null = null

  onMounted(() => {
    tick = setInterval(() => {
      if (state.run.active) now.value = Date.now()
    }, 200)
    // the elapsed time starts from the run's own start, not from the last tick before it
    watch(
      () => state.run.startedAt,
      () => (now.value = Date.now()),
    )
  })
  onBeforeUnmount(() => {
    if (tick) clearInterval(tick)
  })

  /** Subscribes to the four events; the answers end the subscriptions. */
  function subscribe(): Promise<Unlisten[]> {
    const b = backend()
    return Promise.all([
      b.listen('run-event', (p) => runs.queueRunEvent(p)),
      b.listen('run-end', (p) => runs.applyRunEnd(p)),
      b.listen('record-step', (p) => runs.onRecordStep(p)),
      b.listen('record-end', (p) => runs.onRecordEnd(p)),
    ])
  }

  return { now, subscribe }
}
