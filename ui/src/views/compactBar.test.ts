// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { contentChanged, measured, type CompactBar } from './compactBar'

// A bar whose commands need `need` pixels in one row; it wraps when the window is narrower, and
// only without compact mode (compact mode always fits).
function layout(bar: CompactBar, width: number, need: number): void {
  for (let i = 0; i < 3; i++) {
    const height = !bar.compact && width < need ? 84 : 46
    if (!measured(bar, width, height)) return
  }
  throw new Error('the bar does not settle')
}

describe('the compact top bar', () => {
  // [case, steps of (window width, width the commands need, content changed first), compact at the end]
  it.each<[string, [number, number, boolean][], boolean]>([
    ['fits at once', [[1400, 1200, false]], false],
    ['wraps while the fallback font is wider, fits once the fonts have loaded', [[1400, 1450, false], [1400, 1200, true]], false],
    ['still wraps after the fonts have loaded', [[1400, 1450, false], [1400, 1420, true]], true],
    ['narrowed until it wraps, then widened a little', [[1400, 1200, false], [1150, 1200, false], [1170, 1200, false]], true],
    ['narrowed until it wraps, then widened enough', [[1400, 1200, false], [1150, 1200, false], [1300, 1200, false]], false],
    ['a language with shorter labels while compact', [[1150, 1200, false], [1150, 1100, true]], false],
  ])('%s', (_, steps, compact) => {
    const bar: CompactBar = { compact: false, enteredWidth: 0 }
    for (const [width, need, changed] of steps) {
      if (changed) contentChanged(bar)
      layout(bar, width, need)
    }
    expect(bar.compact).toBe(compact)
  })
})
