import { afterEach, describe, expect, it, vi } from 'vitest'
import * as bridge from './bridge'

function install() {
  const calls: Array<[string, unknown]> = []
  const handlers = new Map<string, (p: unknown) => void>()
  window.__KOLVANE__ = {
    invoke: vi.fn(async (name: string, args?: Record<string, unknown>) => {
      calls.push([name, args])
      if (name === 'run_control') throw 'nothing is running'
      return name === 'runner_available' ? true : null
    }),
    listen: vi.fn(async (event: string, h: (p: unknown) => void) => {
      handlers.set(event, h)
      return () => handlers.delete(event)
    }),
    onCloseRequested: vi.fn(async () => () => {}),
  }
  return { calls, handlers }
}

afterEach(() => {
  delete window.__KOLVANE__
})

describe('bridge without the editor window', () => {
  it('fails every command with desktop-only and subscribes to nothing', async () => {
    expect(bridge.isDesktop()).toBe(false)
    await expect(bridge.runnerAvailable()).rejects.toBe('desktop-only')
    await expect(bridge.saveScript('a.brix', {})).rejects.toBe('desktop-only')
    const off = await bridge.onRunEvent(() => {})
    expect(typeof off).toBe('function')
    expect(await bridge.openScriptDialog()).toBeNull()
  })
})

describe('bridge in the editor window', () => {
  it('sends each command with its argument keys', async () => {
    const { calls } = install()
    expect(bridge.isDesktop()).toBe(true)
    expect(await bridge.runnerAvailable()).toBe(true)
    await bridge.runScript({ script: { steps: [] }, path: null, startAt: 's3', breakpoints: ['s1'], stepMode: true, lang: 'ja' })
    await bridge.setBreakpoints([])
    await bridge.testTarget({ window: {} })
    await bridge.saveFileDialog('script.brix', 'brix')
    await bridge.saveFileDialog('x', 'other')
    await bridge.pickPathDialog(true)
    expect(calls).toEqual([
      ['runner_available', {}],
      ['run_script', { script: { steps: [] }, path: null, startAt: 's3', breakpoints: ['s1'], stepMode: true, lang: 'ja' }],
      ['set_breakpoints', { ids: [] }],
      ['test_target', { target: { window: {} } }],
      ['host:save_dialog', { defaultPath: 'script.brix', filters: [{ name: 'Kolvane script', extensions: ['brix'] }] }],
      ['host:save_dialog', { defaultPath: 'x', filters: [] }],
      ['host:open_dialog', { directory: true, filters: [] }],
    ])
  })

  it('passes the back end error text and event payloads through', async () => {
    const { handlers } = install()
    await expect(bridge.runControl('pause')).rejects.toBe('nothing is running')
    const seen: number[] = []
    const off = await bridge.onRecordEnd((n) => seen.push(n))
    handlers.get('record-end')!(3)
    off()
    expect(seen).toEqual([3])
    expect(handlers.has('record-end')).toBe(false)
  })
})

describe('a command without an answer', () => {
  afterEach(() => {
    vi.useRealTimers()
    bridge.onNoAnswer((command) => `no answer to ${command}`)
  })

  it('fails after the time limit, except where the call waits on the user', async () => {
    vi.useFakeTimers()
    const answers = new Map<string, (v: unknown) => void>()
    window.__KOLVANE__ = {
      invoke: (name: string) => new Promise((ok) => answers.set(name, ok)),
      listen: async () => () => {},
      onCloseRequested: async () => () => {},
    }
    const told: string[] = []
    bridge.onNoAnswer((command) => {
      told.push(command)
      return 'the back end has ended'
    })
    const settle = (p: Promise<unknown>) => {
      const r: { state: string; value?: unknown } = { state: 'pending' }
      p.then(
        (value) => Object.assign(r, { state: 'answered', value }),
        (value) => Object.assign(r, { state: 'failed', value }),
      )
      return r
    }
    const save = settle(bridge.saveScript('a.brix', {}))
    const late = settle(bridge.runnerAvailable())
    const pick = settle(bridge.pickElement())
    const dialog = settle(bridge.saveFileDialog('a.brix', 'brix'))
    await vi.advanceTimersByTimeAsync(bridge.ANSWER_LIMIT_MS - 1)
    answers.get('runner_available')!(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(save).toEqual({ state: 'failed', value: 'the back end has ended' })
    expect(late).toEqual({ state: 'answered', value: true })
    expect(told).toEqual(['save_script'])
    await vi.advanceTimersByTimeAsync(60 * 60 * 1000)
    expect(pick.state).toBe('pending')
    expect(dialog.state).toBe('pending')
    answers.get('pick_element')!(null)
    answers.get('host:save_dialog')!('D:\\b.brix')
    await vi.advanceTimersByTimeAsync(0)
    expect(pick).toEqual({ state: 'answered', value: null })
    expect(dialog).toEqual({ state: 'answered', value: 'D:\\b.brix' })
    // an answer after the limit changes nothing
    answers.get('save_script')!(null)
    await vi.advanceTimersByTimeAsync(0)
    expect(save.state).toBe('failed')
  })
})
