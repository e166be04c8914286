// The run log under a stream of lines: past its cap the oldest lines drop from the front, and a
// reader who scrolled up keeps the same lines in view while one at the end keeps following it.
import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { markRaw, nextTick, reactive } from 'vue'
import BottomPanel from './BottomPanel.vue'
import type { LogEntry } from '../run/runState'
import { viewTextKey } from '../views/env'
import * as m from '../views/model'

const global = { provide: { [viewTextKey as symbol]: { t: m.message, lang: m.langIndex } } }
const rowHeight = 18

function lines(from: number, to: number): LogEntry[] {
  const out: LogEntry[] = []
  for (let seq = from; seq < to; seq++) out.push({ seq, time: '12:00:00.000', level: 'step', text: `loop ${seq}` })
  return out
}

/** Gives the log area the scroll box that jsdom lacks: a height and a scroll position. */
function scrollBox(el: HTMLElement, height: number) {
  let top = 0
  Object.defineProperty(el, 'clientHeight', { configurable: true, get: () => height })
  Object.defineProperty(el, 'scrollTop', {
    configurable: true,
    get: () => top,
    set: (v: number) => (top = Math.max(0, Math.min(v, el.scrollHeight > 0 ? el.scrollHeight : v))),
  })
}

async function panel(logs: LogEntry[]) {
  const w = mount(BottomPanel, { props: { logs, errors: 0, vars: {}, tab: 'log', abortHotkey: '' }, global })
  await nextTick()
  const area = w.find('.log').element as HTMLElement
  scrollBox(area, 180)
  return { w, area }
}

const shownTexts = (w: ReturnType<typeof mount>) => w.findAll('.line .text').map((e) => e.text())

/** The lines whose rows lie inside the area's view (ten rows from its top). */
function inView(area: HTMLElement, w: ReturnType<typeof mount>, oldest: number): string[] {
  const top = Math.floor(Math.max(0, area.scrollTop - 6) / rowHeight)
  return shownTexts(w).filter((t) => {
    const row = Number(t.split(' ')[1]) - oldest
    return row >= top && row < top + 10
  })
}

describe('a full log losing its oldest lines', () => {
  it.each<[string, number, number, (was: number) => number]>([
    // scrolled up to line 1,254: after 100 lines drop the same lines are in view, 100 rows higher
    ['scrolled up', 1254, 100, (was) => was - 100 * rowHeight],
    // the lines in view are among those dropped: the oldest lines left are shown
    ['scrolled to the top', 40, 100, () => 0],
  ])('%s keeps its place', async (_, line, drop, expected) => {
    const { w, area } = await panel(lines(0, 3000))
    area.scrollTop = line * rowHeight
    await w.find('.log').trigger('scroll')
    await nextTick()
    const before = inView(area, w, 0)
    const was = area.scrollTop
    await w.setProps({ logs: lines(drop, 3000 + drop) })
    await nextTick()
    expect(area.scrollTop).toBe(expected(was))
    if (expected(was) > 0) expect(inView(area, w, drop)).toEqual(before)
    else expect(inView(area, w, drop)[0]).toBe(`loop ${drop}`)
  })

  it('keeps following the end while the reader is at it', async () => {
    const { w, area } = await panel(lines(0, 3000))
    area.scrollTop = 3000 * rowHeight
    await w.find('.log').trigger('scroll')
    const tops: number[] = []
    for (const drop of [100, 250]) {
      await w.setProps({ logs: lines(drop, 3000 + drop) })
      await nextTick()
      expect(shownTexts(w).at(-1)).toBe(`loop ${2999 + drop}`)
      tops.push(area.scrollTop)
    }
    // the end of the 3,000 rows and their padding stays in view
    expect(tops[0]).toBeGreaterThanOrEqual(3000 * rowHeight + 12 - 180)
    expect(tops[1]).toBe(tops[0])
  })

  it('gives each text line of a line a row, and keeps the place when such lines drop', async () => {
    // every third line has two text lines: 300 lines are 400 rows
    const multi = (from: number, to: number) =>
      lines(from, to).map((l) => (l.seq % 3 === 0 ? { ...l, text: `${l.text}\nmore ${l.seq}` } : l))
    const { w, area } = await panel(multi(0, 300))
    expect((w.find('.sizer').element as HTMLElement).style.height).toBe(`${400 * rowHeight}px`)
    area.scrollTop = 200 * rowHeight
    await w.find('.log').trigger('scroll')
    await nextTick()
    const before = shownTexts(w)
    expect(before).toContain('more 150')
    // 30 lines drop, 10 of them of two rows
    await w.setProps({ logs: multi(30, 330) })
    await nextTick()
    expect(area.scrollTop).toBe(160 * rowHeight)
    expect(shownTexts(w)).toEqual(before)
  })

  it('shows lines added to the log in place, as a run adds them', async () => {
    const st = reactive({ logs: [] as LogEntry[] })
    const w = mount(
      { components: { BottomPanel }, setup: () => ({ st }), template: '<BottomPanel :logs="st.logs" :errors="0" :vars="{}" tab="log" abort-hotkey="" />' },
      { global },
    )
    for (const batch of [lines(0, 1), lines(1, 3)]) {
      st.logs.push(...batch.map((l) => markRaw(l)))
      await nextTick()
    }
    expect(shownTexts(w)).toEqual(['loop 0', 'loop 1', 'loop 2'])
  })
})

describe('the variables', () => {
  it('show a long value by its start and a short one whole', async () => {
    const long = 'v'.repeat(150_000)
    const w = mount(BottomPanel, {
      props: { logs: [], errors: 0, vars: { long, list: [long], short: 'abc' }, tab: 'vars', abortHotkey: '' },
      global,
    })
    await nextTick()
    const values = w.findAll('.vars .value').map((e) => e.text())
    expect(values[0].length).toBeLessThan(5000)
    expect(values[0]).toMatch(/^v+…$/)
    expect(values[1]).toMatch(/^\["v+…$/)
    expect(values[2]).toBe('abc')
    w.unmount()
  })
})
