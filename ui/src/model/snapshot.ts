// Undo snapshots that share unchanged subtrees.
//
// A snapshot stands for the script's JSON text at one moment, but instead of
// holding that text it holds an unchanging tree: one node per step carrying the
// JSON text of the step's own members (everything but `children` and
// `else`) and the nodes of its two branches. Taking a snapshot reuses every
// node of the previous snapshot whose step is unchanged, so a history of many
// snapshots of a large script costs little more than the script once, and two
// snapshots are equal exactly when their roots are the same object. Nodes
// are never changed once made (the types say so; freezing them would only
// slow the first snapshot of a large script).

import type { Script, Step } from './document'

export interface StepNode {
  readonly id: string
  /** JSON text of the step without `children` and `else`. */
  readonly own: string
  readonly children?: readonly StepNode[]
  readonly else?: readonly StepNode[]
}

export interface Snapshot {
  /** JSON text of the script without `steps`. */
  readonly meta: string
  readonly steps: readonly StepNode[]
}

function ownText(step: Step): string {
  // eslint-disable-next-line @typescript-eslint/no-unused-vars
  const { children, else: els, ...own } = step
  void children
  void els
  return JSON.stringify(own)
}

function metaText(script: Script): string {
  const { steps, ...meta } = script
  void steps
  return JSON.stringify(meta)
}

function sameNodes(a: readonly StepNode[] | undefined, b: readonly StepNode[] | undefined): boolean {
  if (a === b) return true
  if (!a || !b || a.length !== b.length) return false
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false
  return true
}

/**
 * Takes snapshots of one document, remembering the last one so that the next
 * can share its unchanged nodes.
 */
export class Snapshotter {
  private last: Snapshot | undefined
  private lastById = new Map<string, StepNode>()

  /** Forgets the previous snapshot (a new document was loaded). */
  reset(): void {
    this.last = undefined
    this.lastById = new Map()
  }

  /** Makes the given snapshot the one the next snapshot shares with. */
  adopt(s: Snapshot): void {
    this.last = s
    const byId = new Map<string, StepNode>()
    const walk = (nodes: readonly StepNode[] | undefined) => {
      if (!nodes) return
      for (const n of nodes) {
        byId.set(n.id, n)
        walk(n.children)
        walk(n.else)
      }
    }
    walk(s.steps)
    this.lastById = byId
  }

  /**
   * A snapshot of the script. With `ownUnchanged` the caller vouches that since the last snapshot
   * steps were only moved, added or removed, none of their own members changed: a step known from
   * the last snapshot then keeps its text without being written out again, so moving a few steps
   * of a long script costs a walk of the tree and no text.
   */
  take(script: Script, ownUnchanged = false): Snapshot {
    const prevById = this.lastById
    const byId = new Map<string, StepNode>()
    const list = (steps: Step[] | undefined, prev: readonly StepNode[] | undefined): readonly StepNode[] | undefined => {
      if (!Array.isArray(steps)) return undefined
      const out: StepNode[] = new Array(steps.length)
      for (let i = 0; i < steps.length; i++) out[i] = node(steps[i])
      if (prev && sameNodes(prev, out)) return prev
      return out
    }
    const node = (step: Step): StepNode => {
      const id = typeof step.id === 'string' ? step.id : String(step.id)
      const old = prevById.get(id)
      const own = ownUnchanged && old ? old.own : ownText(step)
      const children = list(step.children, old?.children)
      const els = list(step.else, old?.else)
      let n: StepNode
      if (old && old.own === own && old.children === children && old.else === els) n = old
      else {
        const fresh: { id: string; own: string; children?: readonly StepNode[]; else?: readonly StepNode[] } = { id, own }
        if (children) fresh.children = children
        if (els) fresh.else = els
        n = fresh
      }
      byId.set(id, n)
      return n
    }
    const steps = list(script.steps, this.last?.steps) ?? []
    const meta = metaText(script)
    const last = this.last
    const snap: Snapshot =
      last && last.meta === meta && last.steps === steps ? last : { meta, steps }
    this.last = snap
    this.lastById = byId
    return snap
  }
}

function sameShapeList(a: readonly StepNode[] | undefined, b: readonly StepNode[] | undefined): boolean {
  if (a === b) return true
  if (!a || !b || a.length !== b.length) return false
  for (let i = 0; i < a.length; i++) {
    const x = a[i], y = b[i]
    if (x === y) continue
    if (x.id !== y.id || !sameShapeList(x.children, y.children) || !sameShapeList(x.else, y.else)) return false
  }
  return true
}

/**
 * Whether the two snapshots hold the same tree of step ids: the same steps in
 * the same places, whatever their fields. Shared subtrees are not walked.
 */
export function sameShape(a: Snapshot, b: Snapshot): boolean {
  return sameShapeList(a.steps, b.steps)
}

function restoreList(nodes: readonly StepNode[]): Step[] {
  return nodes.map(restoreStep)
}

function restoreStep(n: StepNode): Step {
  const step = JSON.parse(n.own) as Step
  if (n.children) step.children = restoreList(n.children)
  if (n.else) step.else = restoreList(n.else)
  return step
}

/** A fresh, mutable script equal to the snapshot's JSON text. */
export function restoreSnapshot(s: Snapshot): Script {
  const script = JSON.parse(s.meta) as Script
  script.steps = restoreList(s.steps)
  return script
}
