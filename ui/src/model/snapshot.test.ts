// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { sameShape, Snapshotter } from './snapshot'
import type { Script } from './document'

function script(): Script {
  return {
    format: 'kolvane',
    version: 1,
    name: 'n',
    settings: {},
    vars: [],
    steps: [
      { id: 'a', type: 'wait', enabled: true, params: { seconds: 1 } },
      { id: 'b', type: 'if', enabled: true, params: {}, children: [{ id: 'c', type: 'wait', enabled: true, params: {} }] },
    ],
  } as unknown as Script
}

describe('sameShape', () => {
  it.each<[string, (s: Script) => void, boolean]>([
    ['a changed field', (s) => void (s.steps[0].params.seconds = 2), true],
    ['a changed name', (s) => void (s.name = 'm'), true],
    ['a step moved', (s) => void s.steps.reverse(), false],
    ['a step added inside a block', (s) => void s.steps[1].children!.push({ id: 'd', type: 'wait', enabled: true, params: {} }), false],
    ['an else branch added', (s) => void (s.steps[1].else = []), false],
    ['a step taken out of a block', (s) => void s.steps[1].children!.pop(), false],
  ])('%s', (_, change, same) => {
    const s = script()
    const snaps = new Snapshotter()
    const before = snaps.take(s)
    change(s)
    expect(sameShape(before, snaps.take(s))).toBe(same)
  })
})
