// The editor window's own bridge script, run in the page, with a run controller listening: each
// delivery of run events answers how many the page still holds unapplied, which is what the back
// end waits on before it sends more.
import { readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import * as bridge from '../bridge'
import { noBridge } from '../backend'
import { createEditorState } from '../model'
import { RunController, type RunHost } from './runState'

interface DeliveryEnds {
  __emitAll(event: string, payloads: unknown[]): unknown
  __emitAllWhen(event: string, payloads: unknown[], most: number, ms: number): Promise<unknown>
  __held(event: string): unknown
}

function windowBridgeScript(): string {
  const cpp = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '../../../editor/bridge_shim.cpp'), 'utf8')
  const m = /R"js\(([\s\S]*)\)js"/.exec(cpp)
  if (!m) throw new Error('no script in bridge_shim.cpp')
  return m[1]
}

beforeAll(() => {
  ;(window as unknown as { __kolvaneInvoke: (text: string) => void }).__kolvaneInvoke = () => {}
  new Function(windowBridgeScript())()
})

const steps = (from: number, count: number) =>
  Array.from({ length: count }, (_, i) => ({ kind: 'step', id: 's', n: from + i, line: `line ${from + i}` }))

/** A run controller whose frames wait in `frames` and whose clock ticks once per look. */
function controller(frames: (() => void)[], frameBudgetMs: number) {
  let t = 0
  const st = createEditorState() as unknown as RunHost
  const runs = new RunController(st, {
    backend: () => ({ ...noBridge, isDesktop: true }),
    message: (k) => k,
    lang: () => 'en',
    addRecordedStep: () => {},
    frame: (apply) => frames.push(apply),
    clock: () => ++t,
    frameBudgetMs,
  })
  st.run.active = true
  return { st, runs }
}

describe('delivery of run events to the page', () => {
  it('answers the events the page still holds, after each delivery and when asked', async () => {
    const frames: (() => void)[] = []
    const { st, runs } = controller(frames, 4)
    const offEvents = await bridge.listen('run-event', (p) => runs.queueRunEvent(p), () => runs.queuedCount)
    // a listener that applies at once holds nothing, and adds nothing to the answer
    const offEnd = await bridge.listen('run-end', (p) => runs.applyRunEnd(p))
    const page = window.__KOLVANE__ as unknown as DeliveryEnds

    expect(page.__emitAll('run-event', steps(1, 10))).toBe(10)
    frames.shift()!() // a budget of four clock ticks: four events applied
    expect([page.__held('run-event'), st.logs.length]).toEqual([6, 4])
    expect(page.__emitAll('run-event', steps(11, 3))).toBe(9)
    expect(page.__emitAll('run-end', [{ ok: true, stopped: true }])).toBe(0)
    expect(page.__held('run-event')).toBe(10) // the end waits behind the events, and counts

    while (frames.length) frames.shift()!()
    expect(page.__held('run-event')).toBe(0)
    expect(st.logs.map((l) => l.text)).toEqual([...steps(1, 13).map((s) => `${s.n}  ${s.line}`), 'runStopped'])

    // an ended subscription no longer counts
    runs.queueRunEvent({ kind: 'log', text: 'x' })
    expect(page.__held('run-event')).toBe(1)
    offEvents()
    offEnd()
    expect(page.__held('run-event')).toBe(0)
  })

  describe('a delivery answered once its own events are near their turn', () => {
    afterEach(() => vi.useRealTimers())

    it('answers each delivery without waiting for the ones sent after it, and loses nothing', async () => {
      vi.useFakeTimers({ toFake: ['setTimeout', 'performance'] })
      const frames: (() => void)[] = []
      const { st, runs } = controller(frames, 8)
      const off = await bridge.listen('run-event', (p) => runs.queueRunEvent(p), () => runs.queuedCount)
      const page = window.__KOLVANE__ as unknown as DeliveryEnds
      const answered: unknown[] = []
      void page.__emitAllWhen('run-event', steps(1, 10), 3, 1000).then((held) => answered.push(['first', held]))
      void page.__emitAllWhen('run-event', steps(11, 10), 3, 1000).then((held) => answered.push(['second', held]))
      await vi.advanceTimersByTimeAsync(10)
      expect(answered).toEqual([]) // 20 held, 10 of them the first delivery's own

      frames.shift()!() // eight applied: two of the first delivery's are left, within three
      await vi.advanceTimersByTimeAsync(2)
      expect(answered).toEqual([['first', 12]])

      while (frames.length) frames.shift()!()
      await vi.advanceTimersByTimeAsync(2)
      expect(answered).toEqual([['first', 12], ['second', 0]])
      expect(st.logs.map((l) => l.text)).toEqual(steps(1, 20).map((s) => `${s.n}  ${s.line}`))
      off()
    })

    it('reads a delivery sent as the JSON text of its list, as data only', async () => {
      const got: unknown[] = []
      const off = await bridge.listen('run-event', (p) => got.push(p))
      const page = window.__KOLVANE__ as unknown as { __emitAllWhen(e: string, p: string, m: number, ms: number): Promise<unknown> }
      const sent = [
        { kind: 'log', level: 'info', text: `it's a \\ "quoted" 'word'\n` },
        JSON.parse('{"kind":"var","name":"x","value":{"__proto__":{"polluted":true}}}'),
      ]
      await page.__emitAllWhen('run-event', JSON.stringify(sent), 0, 100)
      expect(got).toEqual(sent)
      // a member named __proto__ stays a member, as JSON has it; it sets no prototype
      const value = (got[1] as { value: object }).value
      expect([Object.keys(value), Object.getPrototypeOf(value) === Object.prototype]).toEqual([['__proto__'], true])
      // a text that is not JSON delivers nothing, and the next delivery still comes through
      await page.__emitAllWhen('run-event', '[{"kind":', 0, 100)
      await page.__emitAllWhen('run-event', '[{"kind":"resumed"}]', 0, 100)
      expect(got.length).toBe(3)
      off()
    })

    it('answers after its longest wait when the page does not apply', async () => {
      vi.useFakeTimers({ toFake: ['setTimeout', 'performance'] })
      const { runs } = controller([], 8)
      const off = await bridge.listen('run-event', (p) => runs.queueRunEvent(p), () => runs.queuedCount)
      const page = window.__KOLVANE__ as unknown as DeliveryEnds
      let held: unknown
      void page.__emitAllWhen('run-event', steps(1, 5), 0, 100).then((h) => (held = h))
      await vi.advanceTimersByTimeAsync(90)
      expect(held).toBeUndefined()
      await vi.advanceTimersByTimeAsync(20)
      expect(held).toBe(5)
      off()
    })
  })
})
