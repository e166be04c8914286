// The editor window's own bridge script, run in the page. A listener may say how many payloads it
// has taken and not applied yet, and each delivery's answer waits while that is large; the run
// controller applies a run event as it comes, so a delivery of run events is answered at once and
// the runner goes at its own pace.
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
  __emitAllWhen(event: string, payloads: unknown[] | string, most: number, ms: number): Promise<unknown>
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

const page = () => window.__KOLVANE__ as unknown as DeliveryEnds

const steps = (from: number, count: number) =>
  Array.from({ length: count }, (_, i) => ({ kind: 'step', id: 's', n: from + i, line: `line ${from + i}` }))
const texts = (list: { n: number; line: string }[]) => list.map((s) => `${s.n}  ${s.line}`)

/** A listener that keeps what it takes until told to apply some. */
function holder() {
  const taken: unknown[] = []
  const applied: unknown[] = []
  return { taken, applied, apply: (n: number) => applied.push(...taken.splice(0, n)), held: () => taken.length }
}

describe('delivery of run events to the page', () => {
  afterEach(() => vi.useRealTimers())

  it('is answered at once by the run controller, which shows it all at the next frame, the end after it', async () => {
    const frames: (() => void)[] = []
    const st = createEditorState() as unknown as RunHost
    const runs = new RunController(st, {
      backend: () => ({ ...noBridge, isDesktop: true }),
      message: (k) => k,
      lang: () => 'en',
      addRecordedStep: () => {},
      frame: (apply) => frames.push(apply),
    })
    st.run.active = true
    // as the main window listens
    const offEvents = await bridge.listen('run-event', (p) => runs.queueRunEvent(p))
    const offEnd = await bridge.listen('run-end', (p) => runs.applyRunEnd(p))
    expect(await page().__emitAllWhen('run-event', steps(1, 5000), 0, 60_000)).toBe(0)
    expect(await page().__emitAllWhen('run-event', JSON.stringify(steps(5001, 10)), 0, 60_000)).toBe(0)
    expect([frames.length, st.logs.length]).toEqual([1, 0])
    frames.shift()!()
    expect([st.run.n, st.logs.length, st.logs.at(-1)!.text]).toEqual([5010, 3000, '5010  line 5010'])
    page().__emitAll('run-event', steps(5011, 2))
    page().__emitAll('run-end', [{ ok: true, stopped: true }])
    expect(st.logs.slice(-3).map((l) => l.text)).toEqual(['5011  line 5011', '5012  line 5012', 'runStopped'])
    expect(st.run.active).toBe(false)
    offEvents()
    offEnd()
  })

  describe('a delivery answered once its own events are near their turn', () => {
    it('answers each delivery without waiting for the ones sent after it, and loses nothing', async () => {
      vi.useFakeTimers({ toFake: ['setTimeout', 'performance'] })
      const h = holder()
      const off = await bridge.listen('run-event', (p) => h.taken.push(p), h.held)
      const answered: unknown[] = []
      void page().__emitAllWhen('run-event', steps(1, 10), 3, 1000).then((held) => answered.push(['first', held]))
      void page().__emitAllWhen('run-event', steps(11, 10), 3, 1000).then((held) => answered.push(['second', held]))
      await vi.advanceTimersByTimeAsync(10)
      expect([answered, page().__held('run-event')]).toEqual([[], 20]) // 10 of them the first delivery's own

      h.apply(8) // two of the first delivery's are left, within three
      await vi.advanceTimersByTimeAsync(2)
      expect(answered).toEqual([['first', 12]])

      h.apply(12)
      await vi.advanceTimersByTimeAsync(2)
      expect(answered).toEqual([['first', 12], ['second', 0]])
      expect(texts(h.applied as never)).toEqual(texts(steps(1, 20)))
      // an ended subscription no longer counts
      h.taken.push({})
      expect(page().__held('run-event')).toBe(1)
      off()
      expect(page().__held('run-event')).toBe(0)
    })

    it('reads a delivery sent as the JSON text of its list, as data only', async () => {
      const got: unknown[] = []
      const off = await bridge.listen('run-event', (p) => got.push(p))
      const sent = [
        { kind: 'log', level: 'info', text: `it's a \\ "quoted" 'word'\n` },
        JSON.parse('{"kind":"var","name":"x","value":{"__proto__":{"polluted":true}}}'),
      ]
      await page().__emitAllWhen('run-event', JSON.stringify(sent), 0, 100)
      expect(got).toEqual(sent)
      // a member named __proto__ stays a member, as JSON has it; it sets no prototype
      const value = (got[1] as { value: object }).value
      expect([Object.keys(value), Object.getPrototypeOf(value) === Object.prototype]).toEqual([['__proto__'], true])
      // a text that is not JSON delivers nothing, and the next delivery still comes through
      await page().__emitAllWhen('run-event', '[{"kind":', 0, 100)
      await page().__emitAllWhen('run-event', '[{"kind":"resumed"}]', 0, 100)
      expect(got.length).toBe(3)
      off()
    })

    it('answers after its longest wait when the page does not apply', async () => {
      vi.useFakeTimers({ toFake: ['setTimeout', 'performance'] })
      const h = holder()
      const off = await bridge.listen('run-event', (p) => h.taken.push(p), h.held)
      let held: unknown
      void page().__emitAllWhen('run-event', steps(1, 5), 0, 100).then((n) => (held = n))
      await vi.advanceTimersByTimeAsync(90)
      expect(held).toBeUndefined()
      await vi.advanceTimersByTimeAsync(20)
      expect(held).toBe(5)
      off()
    })
  })
})
