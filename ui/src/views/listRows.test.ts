// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { listRows, scrollToShow, visibleRange } from './listRows'

describe('list rows', () => {
  it('numbers steps in pre-order and adds drop zones and else labels', () => {
    const rows = listRows([
      { id: 'a', type: 'wait' },
      { id: 'i', type: 'if', children: [{ id: 'b', type: 'wait' }], else: [] },
      { id: 'l', type: 'loop' },
      { id: 'j', type: 'if', children: [], else: [{ id: 'c', type: 'loop', children: [{ id: 'd', type: 'wait' }] }] },
    ])
    expect(rows.map((r) => (r.kind === 'step' ? `${r.number}:${r.step.id}@${r.depth}` : `${r.kind}:${r.blockId}${r.kind === 'empty' ? '.' + r.branch : ''}@${r.depth}`))).toEqual([
      '1:a@0',
      '2:i@0',
      '3:b@1',
      'else:i@1',
      'empty:i.else@1',
      '4:l@0',
      'empty:l.children@1',
      '5:j@0',
      'empty:j.children@1',
      'else:j@1',
      '6:c@1',
      '7:d@2',
    ])
    expect(new Set(rows.map((r) => r.key)).size).toBe(rows.length)
  })

  it('renders only the rows in view', () => {
    expect(visibleRange(0, 340, 34, 5000, 0)).toEqual([0, 10])
    expect(visibleRange(3400, 340, 34, 5000, 5)).toEqual([95, 115])
    expect(visibleRange(0, 340, 34, 3)).toEqual([0, 3])
  })

  it('scrolls a row into view with the least movement', () => {
    expect(scrollToShow(100, 300, 150, 34)).toBe(100)
    expect(scrollToShow(100, 300, 50, 34)).toBe(50)
    expect(scrollToShow(100, 300, 400, 34)).toBe(134)
  })
})
