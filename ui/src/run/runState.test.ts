// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { reactive, toRaw } from 'vue'
import type { Backend } from '../backend'
import { noBridge } from '../backend'
import { createEditorState, idleRunState, loadDocument, newDocument } from '../model'
import { RunController, maxLogEntries, type RunDeps, type RunHost } from './runState'
import { statusText } from './statusText'

const messages: Record<string, string> = {
  desktopOnly: 'This needs the Kolvane Windows app.',
  runOk: 'Finished',
  runFailed: 'Failed at step',
  runStopped: 'Stopped',
  recorded: 'steps recorded',
  record: 'Record',
  running: 'Running',
  paused: 'Paused',
  step: 'Step',
}
const message = (k: string) => messages[k] ?? k

function makeHost(): RunHost {
  return reactive({
    script: {
      format: 'kolvane',
      steps: [
        { id: 'a', type: 'wait' },
        { id: 'l', type: 'loop', children: [{ id: 'b', type: 'wait' }, { id: 'c', type: 'wait' }] },
        { id: 'd', type: 'wait' },
      ],
    },
    path: 'D:\\x\\s.brix',
    breakpoints: ['d'],
    selected: [],
    anchor: '',
    run: idleRunState(),
    logs: [],
    logErrors: 0,
    vars: { old: 1 },
    recording: false,
    toast: null,
    bottomTab: 'vars',
  }) as RunHost
}

interface Call {
  command: string
  args?: Record<string, unknown>
}

function mockBackend(answer: (c: Call) => Promise<unknown> = () => Promise.resolve(null)) {
  const calls: Call[] = []
  const backend: Backend = {
    ...noBridge,
    isDesktop: true,
    call: <T,>(command: string, args?: Record<string, unknown>) => {
      calls.push({ command, args })
      return answer({ command, args }) as Promise<T>
    },
  }
  return { backend, calls }
}

function controller(host: RunHost, backend: Backend, added: unknown[] = [], deps: Partial<RunDeps> = {}) {
  return new RunController(host, {
    backend: () => backend,
    message,
    lang: () => 'ja',
    addRecordedStep: (s) => added.push(s),
    ...deps,
  })
}

/** Runs the asked frames, and those they ask in turn, up to a bound. */
function drawFrames(frames: (() => void)[], most = 100_000): number {
  let drawn = 0
  while (frames.length && drawn < most) {
    frames.shift()!()
    drawn++
  }
  return drawn
}

beforeEach(() => {
  vi.useFakeTimers()
})
afterEach(() => {
  vi.useRealTimers()
})

describe('startRun', () => {
  it('sends a deep copy with the arguments and resets the run', async () => {
    const host = makeHost()
    host.logs.push({ seq: -1, time: '', level: 'info', text: 'old' })
    const { backend, calls } = mockBackend()
    await controller(host, backend).startRun({ startAt: 'b' })
    expect(calls).toHaveLength(1)
    const { command, args } = calls[0]
    expect(command).toBe('run_script')
    expect(args).toMatchObject({ path: 'D:\\x\\s.brix', startAt: 'b', breakpoints: ['d'], stepMode: false, lang: 'ja' })
    expect(args!.script).toEqual(JSON.parse(JSON.stringify(host.script)))
    expect(args!.script).not.toBe(host.script)
    expect(host.run.active).toBe(true)
    expect(host.run.total).toBe(5)
    expect(host.logs).toEqual([])
    expect(host.vars).toEqual({})
    expect(host.bottomTab).toBe('log')
  })

  it('runs one step alone: a loop with two inner steps totals 3, breakpoints go along', async () => {
    const host = makeHost()
    host.path = ''
    const { backend, calls } = mockBackend()
    await controller(host, backend).startRun({ only: 'l' })
    const args = calls[0].args!
    expect((args.script as { steps: { id: string }[] }).steps.map((s) => s.id)).toEqual(['l'])
    expect(args.path).toBeNull()
    expect(args.breakpoints).toEqual(['d'])
    expect(host.run.total).toBe(3)
    expect(host.script.steps).toHaveLength(3)
  })

  it('is ignored while a run or a recording is active', async () => {
    for (const busy of ['run', 'recording'] as const) {
      const host = makeHost()
      if (busy === 'run') host.run.active = true
      else host.recording = true
      const { backend, calls } = mockBackend()
      await controller(host, backend).startRun()
      expect(calls).toEqual([])
      expect(host.toast).toBeNull()
      expect(host.bottomTab).toBe('vars')
    }
  })

  it('without the bridge shows the desktop-only toast and changes nothing else', async () => {
    const host = makeHost()
    await controller(host, noBridge).startRun()
    expect(host.toast).toEqual({ text: messages.desktopOnly, error: true })
    expect(host.run.active).toBe(false)
    expect(host.vars).toEqual({ old: 1 })
  })

  it('a failing start returns to idle with an error toast', async () => {
    const host = makeHost()
    const { backend } = mockBackend(() => Promise.reject('a script is already running'))
    await controller(host, backend).startRun()
    expect(host.run.active).toBe(false)
    expect(host.toast).toEqual({ text: 'a script is already running', error: true })
  })
})

describe('run events', () => {
  it('folds step, stepDone, log, var, paused, resumed and end', async () => {
    const host = makeHost()
    const { backend } = mockBackend()
    const rc = controller(host, backend)
    await rc.startRun()
    rc.applyRunEvent({ kind: 'start' })
    rc.applyRunEvent({ kind: 'step', id: 'a', n: 1, line: 'Wait 1 s' })
    expect(host.run.current).toBe('a')
    expect(host.run.status.a).toEqual({ state: 'running' })
    rc.applyRunEvent({ kind: 'stepDone', id: 'a', ok: false, ms: 12, error: 'boom' })
    rc.applyRunEvent({ kind: 'log', level: 'warn', text: 'careful' })
    rc.applyRunEvent({ kind: 'log', level: 'whatever', text: 'fyi' })
    rc.applyRunEvent({ kind: 'var', name: 'x', value: [1, 2] })
    rc.applyRunEvent({ kind: 'paused', id: 'd' })
    expect(host.run.paused).toBe(true)
    expect(host.run.pausedAt).toBe('d')
    expect(host.selected).toEqual(['d'])
    rc.applyRunEvent({ kind: 'resumed' })
    expect(host.run.paused).toBe(false)
    expect(host.run.pausedAt).toBe('')
    rc.applyRunEvent({ kind: 'end', ms: 1500 })
    expect(host.run.lastMs).toBe(1500)
    expect(host.run.status.a).toEqual({ state: 'fail', ms: 12, error: 'boom' })
    expect(host.vars).toEqual({ x: [1, 2] })
    expect(host.logs.map((l) => [l.level, l.text, l.id])).toEqual([
      ['step', '1  Wait 1 s', 'a'],
      ['error', 'boom', 'a'],
      ['warn', 'careful', undefined],
      ['info', 'fyi', undefined],
    ])
    expect(host.logs[0].time).toMatch(/^\d\d:\d\d:\d\d\.\d\d\d$/)
  })

  it('a finished run of 1.5 s logs 1.5 with a full stop; the status bar shows 1,5', () => {
    const host = makeHost()
    const rc = controller(host, mockBackend().backend)
    host.run.active = true
    rc.applyRunEvent({ kind: 'end', ms: 1500 })
    rc.applyRunEnd({ ok: true, stopped: false, vars: { n: 3 } })
    expect(host.logs.at(-1)).toMatchObject({ level: 'ok', text: 'Finished · 1.5 s' })
    expect(host.run.active).toBe(false)
    expect(host.vars).toEqual({ n: 3 })
    expect(statusText(host, () => undefined, message, 0)).toBe('Finished · 1,5 s')
  })

  it('a failed run logs the error, selects the failed step and shows the log', () => {
    const host = makeHost()
    const rc = controller(host, mockBackend().backend)
    host.run.active = true
    host.run.paused = true
    rc.applyRunEnd({ ok: false, stopped: false, error: 'no window', failedStep: 'c', vars: {} })
    expect(host.logs.at(-1)).toMatchObject({ level: 'error', text: 'Failed at step: no window', id: 'c' })
    expect(host.selected).toEqual(['c'])
    expect(host.bottomTab).toBe('log')
    expect(host.run.paused).toBe(false)
    expect(statusText(host, (id) => ({ a: 1, l: 2, b: 3, c: 4 })[id], message, 0)).toBe('Failed at step 4: no window')
  })

  it('a stopped run logs a warning', () => {
    const host = makeHost()
    const rc = controller(host, mockBackend().backend)
    rc.applyRunEnd({ ok: true, stopped: true })
    expect(host.logs.at(-1)).toMatchObject({ level: 'warn', text: 'Stopped' })
    expect(statusText(host, () => undefined, message, 0)).toBe('Stopped')
  })

  // The runner reports no end for the step a stop interrupted, nor for the one it died in.
  it.each([
    ['stopped', { ok: true, stopped: true, vars: {} }, { state: 'stopped' }, { state: 'stopped' }],
    ['failed at the running step', { ok: false, stopped: false, error: 'no window', failedStep: 'c', vars: {} },
      { state: 'stopped' }, { state: 'fail', error: 'no window' }],
    ['ended by the runner dying', { ok: false, stopped: false, error: 'the runner stopped unexpectedly (exit code 3)', failedStep: null, vars: {} },
      { state: 'fail', error: 'the runner stopped unexpectedly (exit code 3)' },
      { state: 'fail', error: 'the runner stopped unexpectedly (exit code 3)' }],
    ['cut short by a payload that is no outcome', null, { state: 'stopped' }, { state: 'stopped' }],
  ])('a run %s leaves no row running', (_, outcome, loopAfter, innerAfter) => {
    const host = makeHost()
    const frames: (() => void)[] = []
    const rc = controller(host, mockBackend().backend, [], { frame: (apply) => frames.push(apply) })
    host.run.active = true
    for (const e of [
      { kind: 'step', id: 'a', n: 1, line: 'Wait' },
      { kind: 'stepDone', id: 'a', ok: true, ms: 300 },
      { kind: 'step', id: 'l', n: 2, line: '3×' },
      { kind: 'step', id: 'b', n: 3, line: 'Wait' },
      { kind: 'stepDone', id: 'b', ok: true, ms: 300 },
      { kind: 'step', id: 'c', n: 4, line: 'Wait' },
    ]) rc.queueRunEvent(e)
    // the end comes before the frame that would have drawn the last steps
    rc.applyRunEnd(outcome)
    drawFrames(frames)
    expect(host.run.status).toEqual({
      a: { state: 'ok', ms: 300 },
      l: loopAfter,
      b: { state: 'ok', ms: 300 },
      c: innerAfter,
    })
    expect(host.run.current).toBe('')
    expect(host.run.active).toBe(false)
  })

  // The reference copies the whole log for every line past the cap: slow on a busy machine, so the
  // framework's time limit is lifted.
  it('a batch of 10,000 lines leaves the log that the lines one by one leave', () => {
    // steps, every seventh failing, a warning now and then, and a line of two text lines
    const events: unknown[] = []
    for (let i = 1; i <= 10000; i++) {
      const id = `s${i}`
      events.push({ kind: 'step', id, n: i, line: `Set x to ${i}` })
      if (i % 7 === 0) events.push({ kind: 'stepDone', id, ok: false, ms: 1, error: `failed ${i}` })
      else events.push({ kind: 'stepDone', id, ok: true, ms: 1 })
      if (i % 1000 === 0) events.push({ kind: 'log', level: 'warn', text: `at ${i}\nhalfway` })
      events.push({ kind: 'var', name: 'x', value: i })
    }
    // the reference on a plain store: the same reducer, without the store's bookkeeping
    const oneByOne = toRaw(makeHost())
    const single = controller(oneByOne, mockBackend().backend)
    for (const e of events) single.applyRunEvent(e)

    const batched = makeHost()
    const frames: (() => void)[] = []
    const rc = controller(batched, mockBackend().backend, [], { frame: (apply) => frames.push(apply) })
    for (const e of events) rc.queueRunEvent(e)
    expect(frames).toHaveLength(1)
    expect(batched.logs).toEqual([])
    drawFrames(frames)

    const shape = (h: RunHost) => h.logs.map((l) => [l.level, l.text, l.id])
    expect(batched.logs).toHaveLength(maxLogEntries)
    expect(shape(batched)).toEqual(shape(oneByOne))
    expect(batched.logs.at(-1)!.text).toBe('at 10000\nhalfway')
    const errors = (h: RunHost) => h.logs.filter((l) => l.level === 'error').length
    expect([batched.logErrors, oneByOne.logErrors]).toEqual([errors(oneByOne), errors(oneByOne)])
    expect(batched.logErrors).toBeGreaterThan(0)
    const seqs = batched.logs.map((l) => l.seq)
    expect(seqs.every((s, i) => i === 0 || s === seqs[i - 1] + 1)).toBe(true)
    expect(batched.run.status).toEqual(oneByOne.run.status)
    expect(Object.keys(batched.run.status)).toEqual(Object.keys(oneByOne.run.status))
    expect([batched.run.current, batched.run.n]).toEqual(['s10000', 10000])
    expect([batched.run.current, batched.run.n]).toEqual([oneByOne.run.current, oneByOne.run.n])
    expect(batched.vars).toEqual({ old: 1, x: 10000 })

    // the end of the run applies what came before it first, at once
    batched.run.active = true
    rc.queueRunEvent({ kind: 'stepDone', id: 'late', ok: false, error: 'late' })
    rc.queueRunEvent({ kind: 'step', id: 'last', n: 10001, line: 'Set y' })
    rc.queueRunEvent({ kind: 'var', name: 'y', value: 1 })
    rc.applyRunEnd({ ok: false, stopped: false, error: 'boom', failedStep: null, vars: { x: 10000 } })
    expect(batched.run.active).toBe(false)
    // the end's own variables and no current step, whatever came before it; the step it ended in
    // takes the failure that names no step
    expect([batched.vars, batched.run.current, batched.run.status.last]).toEqual([
      { x: 10000 },
      '',
      { state: 'fail', error: 'boom' },
    ])
    expect(shape(batched).slice(-3)).toEqual([
      ['error', 'late', 'late'],
      ['step', '10001  Set y', 'last'],
      ['error', 'Failed at step: boom', undefined],
    ])
    // the frame asked for those events finds nothing left to write
    drawFrames(frames)
    expect([batched.vars, batched.run.current, batched.logs.length]).toEqual([{ x: 10000 }, '', maxLogEntries])
    expect(batched.logErrors).toBe(errors(batched))
    rc.clearLog()
    expect([batched.logs.length, batched.logErrors]).toEqual([0, 0])
  }, 600_000)

  it('events are folded as they come and reach the store once a frame; a pause shows what came before it', () => {
    const host = makeHost()
    const frames: (() => void)[] = []
    const delays: number[] = []
    let t = 1000
    const rc = controller(host, mockBackend().backend, [], {
      frame: (apply, delay) => {
        frames.push(apply)
        delays.push(delay)
      },
      clock: () => t,
    })
    host.run.active = true
    host.vars = {}
    const events = [
      { kind: 'step', id: 'a', n: 1, line: 'one' },
      { kind: 'var', name: 'x', value: 1 },
      { kind: 'stepDone', id: 'a', ok: true, ms: 3 },
      { kind: 'step', id: 'b', n: 2, line: 'two' },
      { kind: 'var', name: 'y', value: 'first' },
      { kind: 'stepDone', id: 'b', ok: false, ms: 4, error: 'no' },
      { kind: 'step', id: 'a', n: 3, line: 'one again' },
      { kind: 'var', name: 'x', value: 2 },
      { kind: 'log', level: 'info', text: 'note' },
    ]
    for (const e of events) rc.queueRunEvent(e)
    // one frame asked, nothing in the store before it
    expect([frames.length, host.logs.length, host.run.n, Object.keys(host.run.status)]).toEqual([1, 0, 0, []])
    drawFrames(frames)
    expect([host.run.current, host.run.n]).toEqual(['a', 3])
    // each step's last status and each variable's last value, in the order they first came
    expect(Object.entries(host.run.status)).toEqual([['a', { state: 'running' }], ['b', { state: 'fail', ms: 4, error: 'no' }]])
    expect(Object.entries(host.vars)).toEqual([['x', 2], ['y', 'first']])
    expect(host.logs.map((l) => [l.level, l.text, l.id])).toEqual([
      ['step', '1  one', 'a'],
      ['step', '2  two', 'b'],
      ['error', 'no', 'b'],
      ['step', '3  one again', 'a'],
      ['info', 'note', undefined],
    ])
    expect(host.logErrors).toBe(1)

    // a pause does not wait for the frame: the rows show the run as it waits
    rc.queueRunEvent({ kind: 'stepDone', id: 'a', ok: true, ms: 5 })
    rc.queueRunEvent({ kind: 'paused', id: 'b' })
    expect([host.run.paused, host.run.pausedAt, host.selected, host.run.status.a]).toEqual([true, 'b', ['b'], { state: 'ok', ms: 5 }])
    rc.queueRunEvent({ kind: 'step', id: 'b', n: 4, line: 'two again' })
    rc.queueRunEvent({ kind: 'resumed' })
    expect([host.run.paused, host.run.current, host.logs.at(-1)!.text]).toEqual([false, 'b', '4  two again'])
    drawFrames(frames)
    expect(host.logs).toHaveLength(6)

    // the first write of a while waits for nothing but the frame; one soon after a write (the
    // step after the pause, then this one) waits for the rest of the redraw gap
    t += 30
    rc.queueRunEvent({ kind: 'log', level: 'info', text: 'soon after' })
    drawFrames(frames)
    t += 500
    rc.queueRunEvent({ kind: 'log', level: 'info', text: 'much later' })
    drawFrames(frames)
    expect(delays).toEqual([0, 100, 70, 0])
    expect(host.logs.slice(-2).map((l) => l.text)).toEqual(['soon after', 'much later'])

    // with nothing taken since, an end applies at once and no frame is asked
    rc.queueRunEvent({ kind: 'end', ms: 1500 })
    drawFrames(frames)
    rc.applyRunEnd({ ok: true, stopped: false, vars: {} })
    expect([frames.length, host.run.active, host.logs.at(-1)!.text]).toEqual([0, false, 'Finished · 1.5 s'])
  })

  it('the 3,001st log line drops the first', () => {
    const host = makeHost()
    const rc = controller(host, mockBackend().backend)
    for (let i = 0; i < maxLogEntries + 1; i++) rc.appendLog('info', `line ${i}`)
    expect(host.logs).toHaveLength(maxLogEntries)
    expect(host.logs[0].text).toBe('line 1')
    expect(host.logs.at(-1)!.text).toBe(`line ${maxLogEntries}`)
  })
})

describe('toasts', () => {
  it('an error lasts 6,000 ms, a notice 2,600 ms', () => {
    const host = makeHost()
    const rc = controller(host, mockBackend().backend)
    rc.showToast('bad', true)
    vi.advanceTimersByTime(5999)
    expect(host.toast).toEqual({ text: 'bad', error: true })
    vi.advanceTimersByTime(1)
    expect(host.toast).toBeNull()
    rc.showToast('fine')
    vi.advanceTimersByTime(2599)
    expect(host.toast).not.toBeNull()
    vi.advanceTimersByTime(1)
    expect(host.toast).toBeNull()
  })

  it("a second toast replaces the first and the first one's timer leaves it alone", () => {
    const host = makeHost()
    const rc = controller(host, mockBackend().backend)
    rc.showToast('first')
    vi.advanceTimersByTime(2000)
    rc.showToast('second', true)
    vi.advanceTimersByTime(1000)
    expect(host.toast).toEqual({ text: 'second', error: true })
    vi.advanceTimersByTime(5000)
    expect(host.toast).toBeNull()
  })
})

describe('recording and control', () => {
  it('starts, records steps, stops on the second press and ends with a count toast', async () => {
    const host = makeHost()
    const added: unknown[] = []
    const { backend, calls } = mockBackend()
    const rc = controller(host, backend, added)
    await rc.toggleRecording()
    expect(calls[0]).toEqual({ command: 'record_start', args: { lang: 'ja' } })
    expect(host.recording).toBe(true)
    rc.onRecordStep({ id: '', type: 'ui.click', params: {} })
    rc.onRecordStep(null)
    expect(added).toEqual([{ id: '', type: 'ui.click', params: {} }])
    await rc.toggleRecording()
    expect(calls[1].command).toBe('record_stop')
    expect(host.recording).toBe(true)
    rc.onRecordEnd(4)
    expect(host.recording).toBe(false)
    expect(host.toast).toEqual({ text: '4 steps recorded', error: false })
  })

  it('a failing record start shows its message', async () => {
    const host = makeHost()
    const { backend } = mockBackend(() => Promise.reject('already recording'))
    await controller(host, backend).toggleRecording()
    expect(host.recording).toBe(false)
    expect(host.toast).toEqual({ text: 'already recording', error: true })
  })

  it('run control failures are not shown', async () => {
    const host = makeHost()
    const { backend, calls } = mockBackend(() => Promise.reject('nothing is running'))
    controller(host, backend).control('pause')
    await vi.runAllTimersAsync()
    expect(calls[0]).toEqual({ command: 'run_control', args: { action: 'pause' } })
    expect(host.toast).toBeNull()
  })
})

describe('a loaded document', () => {
  function finishedRun() {
    const st = createEditorState()
    loadDocument(st, { steps: [{ id: 'a', type: 'wait' }, { id: 'b', type: 'wait' }] }, 'C:\\one.brix', false)
    const rc = controller(st as unknown as RunHost, mockBackend().backend)
    st.run.active = true
    st.run.total = 2
    rc.applyRunEvent({ kind: 'step', id: 'a', n: 1, line: 'Wait' })
    rc.applyRunEvent({ kind: 'stepDone', id: 'a', ok: true, ms: 3200 })
    rc.applyRunEvent({ kind: 'end', ms: 3200 })
    rc.applyRunEnd({ ok: true, stopped: false, vars: { x: 1 } })
    expect(statusText(st, () => undefined, message, 0)).toBe('Finished · 3,2 s')
    return st
  }

  it.each([
    ['opened', (st: ReturnType<typeof createEditorState>) => loadDocument(st, { steps: [{ id: 'z', type: 'wait' }] }, 'C:\\two.brix', false)],
    ['new', (st: ReturnType<typeof createEditorState>) => newDocument(st, 'untitled')],
  ])('%s starts with no run: no outcome, time, counts or rows', (_, load) => {
    const st = finishedRun()
    load(st)
    expect(statusText(st, () => undefined, message, 0)).toBe('')
    expect(st.run).toEqual(idleRunState())
    expect(st.vars).toEqual({})
  })

  it('opened while a run goes on keeps that run steerable until its end', () => {
    const st = finishedRun()
    const rc = controller(st as unknown as RunHost, mockBackend().backend)
    st.run.active = true
    st.run.n = 1
    st.run.total = 2
    rc.applyRunEvent({ kind: 'step', id: 'a', n: 1, line: 'Wait' })
    loadDocument(st, { steps: [{ id: 'z', type: 'wait' }] }, 'C:\\two.brix', false)
    expect(st.run.active).toBe(true)
    expect(st.run.status).toEqual({})
    rc.applyRunEnd({ ok: true, stopped: true })
    expect(st.run.active).toBe(false)
  })
})

describe('statusText', () => {
  it('reads the recording, the running run and nothing before the first run', () => {
    const host = makeHost()
    expect(statusText(host, () => undefined, message, 0)).toBe('')
    host.run.active = true
    host.run.n = 2
    host.run.total = 5
    host.run.startedAt = 1000
    expect(statusText(host, () => undefined, message, 3340)).toBe('Running · step 2/5 · 2,3 s')
    host.run.paused = true
    expect(statusText(host, () => undefined, message, 3340)).toBe('Paused · step 2/5 · 2,3 s')
    host.recording = true
    expect(statusText(host, () => undefined, message, 0)).toBe('Record…')
  })

  it('a failure without a known step leaves the number out', () => {
    const host = makeHost()
    host.run.last = { ok: false, error: 'invalid script' }
    expect(statusText(host, () => undefined, message, 0)).toBe('Failed at step : invalid script')
  })
})
