// The step tree as the flat list of rows that the step list draws. Only the rows in view are
// rendered, so a script of thousands of steps costs what a screenful costs.

export interface TreeStep {
  id: string
  type: string
  children?: TreeStep[]
  else?: TreeStep[]
}

export type ListRow<S extends TreeStep = TreeStep> =
  | { kind: 'step'; key: string; step: S; depth: number; number: number }
  /** The drop zone of an empty branch. */
  | { kind: 'empty'; key: string; blockId: string; branch: 'children' | 'else'; depth: number }
  /** The "else" label of an "if" block, itself a drop zone for the else branch. */
  | { kind: 'else'; key: string; blockId: string; depth: number }

function isBlockType(type: string): boolean {
  return type === 'if' || type === 'loop'
}

/**
 * The rows of the tree. `shown` gives what a row holds for a step: the list
 * walks the plain objects of a watched tree and hands its rows the proxies.
 */
export function listRows<S extends TreeStep>(steps: S[], shown: (step: S) => S = (s) => s): ListRow<S>[] {
  const rows: ListRow<S>[] = []
  let number = 0
  const walk = (list: S[], depth: number) => {
    for (const step of list) {
      number += 1
      rows.push({ kind: 'step', key: step.id, step: shown(step), depth, number })
      if (!isBlockType(step.type)) continue
      const children = (step.children ?? []) as S[]
      if (children.length) walk(children, depth + 1)
      else rows.push({ kind: 'empty', key: step.id + '\u0000c', blockId: step.id, branch: 'children', depth: depth + 1 })
      if (step.type === 'if') {
        rows.push({ kind: 'else', key: step.id + '\u0000e', blockId: step.id, depth: depth + 1 })
        const otherwise = (step.else ?? []) as S[]
        if (otherwise.length) walk(otherwise, depth + 1)
        else rows.push({ kind: 'empty', key: step.id + '\u0000x', blockId: step.id, branch: 'else', depth: depth + 1 })
      }
    }
  }
  walk(steps, 0)
  return rows
}

/** The first and past-the-last row to render for a scroll position, with a margin of rows. */
export function visibleRange(
  scrollTop: number,
  viewHeight: number,
  rowHeight: number,
  count: number,
  margin = 8,
): [number, number] {
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - margin)
  const last = Math.min(count, Math.ceil((scrollTop + viewHeight) / rowHeight) + margin)
  return [first, Math.max(first, last)]
}

/** The scroll position that shows a row with the least movement. */
export function scrollToShow(scrollTop: number, viewHeight: number, rowTop: number, rowHeight: number): number {
  if (rowTop < scrollTop) return rowTop
  if (rowTop + rowHeight > scrollTop + viewHeight) return rowTop + rowHeight - viewHeight
  return scrollTop
}
