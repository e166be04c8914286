// @vitest-environment node
import { describe, expect, it } from 'vitest'
import {
  cloneWithNewIds,
  commitCoalesced,
  commitEdit,
  containsStep,
  createEditorState,
  createStep,
  defaultSettings,
  duplicateSteps,
  findStep,
  flattenSteps,
  loadDocument,
  locateStep,
  moveSteps,
  newStepId,
  normalizeScript,
  redo,
  removeSteps,
  shiftStep,
  stepNumbers,
  topmostSelection,
  undo,
  UNDO_LIMIT,
  type DropPlace,
  type EditorState,
  type Script,
  type Step,
} from './document'

// A step tree written as text: "a b(c d | e) f" is a, b, f at top level; b
// holds c and d in its children and e in its else branch.
function parseTree(pattern: string): Step[] {
  const tokens = pattern.match(/[A-Za-z0-9_]+|[()|]/g) ?? []
  let i = 0
  const list = (): Step[] => {
    const out: Step[] = []
    while (i < tokens.length && tokens[i] !== ')' && tokens[i] !== '|') {
      const id = tokens[i++]
      const step: Step = { id, type: 'wait', enabled: true, params: {} }
      if (tokens[i] === '(') {
        i++
        step.type = 'if'
        step.children = list()
        if (tokens[i] === '|') {
          i++
          step.else = list()
        }
        i++ // ')'
      }
      out.push(step)
    }
    return out
  }
  return list()
}

function showTree(steps: Step[] | undefined): string {
  return (steps ?? [])
    .map((s) => {
      if (!s.children && !s.else) return s.id
      const inner = showTree(s.children) + (s.else && s.else.length ? ' | ' + showTree(s.else) : '')
      return `${s.id}(${inner})`
    })
    .join(' ')
}

function scriptOf(pattern: string): Script {
  return normalizeScript({ name: 't', steps: parseTree(pattern) })
}

function fakeClock(start = 1_000_000) {
  let t = start
  const now = () => t
  return { now, advance: (ms: number) => (t += ms) }
}

function editorWith(pattern: string, clock = fakeClock()): EditorState {
  const st = createEditorState({ now: clock.now })
  loadDocument(st, scriptOf(pattern), 'C:\\s.brix', false)
  return st
}

describe('normalizeScript and loadDocument', () => {
  it('shapes a received script', () => {
    const s = normalizeScript({
      format: 'other',
      version: 1,
      name: 'n',
      settings: { timeout: 30, stepDelay: 0 },
      extra: 1,
      steps: [
        { id: 'a', type: 'wait' },
        { id: 'b', type: 'if', enabled: false, params: { cond: 'x' }, children: [{ id: 'c', type: 'stop', enabled: 0 }], else: [{ id: 'd', type: 'break', enabled: false }] },
      ],
    })
    expect(Object.keys(s)).toEqual(['format', 'version', 'name', 'settings', 'vars', 'steps'])
    expect(s.format).toBe('kolvane')
    expect(s.settings).toEqual({ ...defaultSettings, timeout: 30, stepDelay: 0 })
    expect(Object.keys(s.settings)).toEqual(Object.keys(defaultSettings))
    expect(flattenSteps(s.steps).map((x) => [x.id, x.enabled, x.params])).toEqual([
      ['a', true, {}],
      ['b', false, { cond: 'x' }],
      ['c', true, {}],
      ['d', false, {}],
    ])
  })

  it('does not share objects with what it received', () => {
    const received = { steps: [{ id: 'a', type: 'wait', params: { seconds: 1 } }] }
    const s = normalizeScript(received)
    s.steps[0].params.seconds = 5
    expect(received.steps[0].params.seconds).toBe(1)
  })

  it('keeps what JSON gave it, a member named __proto__ among them', () => {
    const received = JSON.parse('{"steps":[{"id":"a","type":"set","params":{"__proto__":{"x":1},"value":[[1,{"b":null}]]}}]}')
    const s = normalizeScript(received)
    expect(JSON.stringify(s.steps[0].params)).toBe(JSON.stringify(received.steps[0].params))
    expect(Object.getPrototypeOf(s.steps[0].params)).toBe(Object.prototype)
    expect(s.steps[0].params.value).not.toBe(received.steps[0].params.value)
  })

  it('defaults every missing member', () => {
    expect(normalizeScript(undefined)).toEqual({
      format: 'kolvane', version: 1, name: '', settings: { ...defaultSettings }, vars: [], steps: [],
    })
  })

  it.each([
    ['from a file', false, 'C:\\x.brix', false],
    ['from an exported program', true, '', true],
  ])('loads a script %s', (_, embedded, path, dirty) => {
    const st = createEditorState()
    st.breakpoints = ['old']
    st.run.status = { old: { state: 'ok' } }
    st.logs = [{ seq: 0, time: '', level: 'info', text: 'x' }]
    commitEdit(st, (s) => { s.name = 'changed' })
    loadDocument(st, { steps: parseTree('a b') }, 'C:\\x.brix', embedded)
    expect([st.path, st.embedded, st.dirty]).toEqual([path, embedded, dirty])
    expect(st.selected).toEqual(['a'])
    expect(st.breakpoints).toEqual([])
    expect(st.run.status).toEqual({})
    expect(st.logs).toEqual([])
    expect(undo(st)).toBe(false)
  })
})

describe('tree functions', () => {
  const steps = parseTree('a b(c d(e | f) | g) h')

  it('walks in pre-order, children before else', () => {
    expect(flattenSteps(steps).map((s) => s.id).join(' ')).toBe('a b c d e f g h')
    expect([...stepNumbers(steps).entries()].slice(0, 3)).toEqual([['a', 1], ['b', 2], ['c', 3]])
  })

  it.each([
    ['a', 0, undefined, undefined],
    ['c', 0, 'b', 'children'],
    ['f', 0, 'd', 'else'],
    ['g', 0, 'b', 'else'],
    ['h', 2, undefined, undefined],
  ])('locates %s', (id, index, parent, branch) => {
    const loc = locateStep(steps, id)!
    expect([loc.index, loc.parent?.id, loc.branch]).toEqual([index, parent, branch])
    expect(loc.list[loc.index].id).toBe(id)
  })

  it('knows what a step contains', () => {
    const b = findStep(steps, 'b')!
    expect(['b', 'e', 'g'].map((id) => containsStep(b, id))).toEqual([true, true, true])
    expect(containsStep(b, 'h')).toBe(false)
    expect(findStep(steps, 'zz')).toBeUndefined()
  })

  it('keeps only the topmost of nested selections, in the given order', () => {
    const s = scriptOf('a b(c d(e | f) | g) h')
    expect(topmostSelection(s, ['h', 'e', 'b', 'a', 'g'])).toEqual(['h', 'b', 'a'])
    expect(topmostSelection(s, ['f', 'e'])).toEqual(['f', 'e'])
  })

  it('removes in the given order and skips what is gone', () => {
    const s = scriptOf('a b(c) d')
    expect(removeSteps(s, ['d', 'b', 'c', 'zz']).map((x) => x.id)).toEqual(['d', 'b'])
    expect(showTree(s.steps)).toBe('a')
  })

  it('duplicates each step right after itself with fresh ids inside', () => {
    const s = scriptOf('a b(c) d')
    const ids = duplicateSteps(s, ['b', 'd'])
    const flat = flattenSteps(s.steps).map((x) => x.id)
    expect(flat).toHaveLength(7)
    expect(new Set(flat).size).toBe(7)
    expect(s.steps.map((x) => x.id)).toEqual(['a', 'b', ids[0], 'd', ids[1]])
    expect(s.steps[2].children).toHaveLength(1)
    expect(s.steps[2].children![0].id).not.toBe('c')
  })

  it('creates steps with catalog defaults, given params over them, and a branch for blocks', () => {
    const s = scriptOf('')
    const loop = createStep(s, 'loop', { count: 5 })
    expect(Object.keys(loop)).toEqual(['id', 'type', 'enabled', 'params', 'children'])
    expect(loop.params).toEqual({ mode: 'count', count: 5 })
    expect(loop.children).toEqual([])
    expect(createStep(s, 'wait').children).toBeUndefined()
  })
})

describe('moveSteps', () => {
  it.each<[string, string[], DropPlace, boolean, string]>([
    ['a b c', ['a'], { kind: 'end' }, true, 'b c a'],
    ['a b c', ['c', 'a'], { kind: 'before', id: 'b' }, true, 'a c b'],
    ['a b(x) c', ['a', 'c'], { kind: 'into', id: 'b', branch: 'children' }, true, 'b(x a c)'],
    ['a b(x) c', ['c'], { kind: 'into', id: 'b', branch: 'else' }, true, 'a b(x | c)'],
    ['a b(x | y) c', ['y'], { kind: 'after', id: 'a' }, true, 'a y b(x) c'],
    ['a b(c(d)) e', ['d'], { kind: 'end' }, true, 'a b(c()) e d'],
    // a single step dropped before or after itself does not move
    ['a b c', ['b'], { kind: 'before', id: 'b' }, true, 'a b c'],
    ['a b c', ['b'], { kind: 'after', id: 'b' }, true, 'a b c'],
    // refused: into itself, into or next to its own inner steps, a missing step, not a block
    ['a b(c(d)) e', ['b'], { kind: 'into', id: 'b', branch: 'children' }, false, 'a b(c(d)) e'],
    ['a b(c(d)) e', ['b'], { kind: 'into', id: 'c', branch: 'children' }, false, 'a b(c(d)) e'],
    ['a b(c(d)) e', ['b'], { kind: 'before', id: 'd' }, false, 'a b(c(d)) e'],
    ['a b(c(d)) e', ['a', 'b'], { kind: 'after', id: 'd' }, false, 'a b(c(d)) e'],
    ['a b c', ['a', 'b'], { kind: 'before', id: 'b' }, false, 'a b c'],
    ['a b c', ['zz'], { kind: 'before', id: 'b' }, false, 'a b c'],
  ])('%s: move %j to %j', (pattern, ids, place, ok, want) => {
    const s = scriptOf(pattern)
    expect(moveSteps(s, ids, place)).toBe(ok)
    expect(showTree(s.steps)).toBe(want)
  })

  it('refuses a drop into a step that is not a block, putting the steps at the end', () => {
    const s = scriptOf('a b c')
    expect(moveSteps(s, ['a'], { kind: 'into', id: 'c', branch: 'children' })).toBe(false)
    expect(showTree(s.steps)).toBe('b c a')
  })

  it.each<[string, string, number, boolean, string]>([
    ['a b c', 'a', -1, false, 'a b c'],
    ['a b c', 'c', 1, false, 'a b c'],
    ['a b c', 'a', 1, true, 'b a c'],
    ['a b(x y) c', 'y', -1, true, 'a b(y x) c'],
  ])('%s: shift %s by %d', (pattern, id, delta, ok, want) => {
    const s = scriptOf(pattern)
    expect(shiftStep(s, id, delta)).toBe(ok)
    expect(showTree(s.steps)).toBe(want)
  })
})

describe('step ids', () => {
  it('never repeats an id in the script, also within one millisecond', () => {
    const s = scriptOf('')
    const frozen = () => 1_700_000_000_000
    for (let i = 0; i < 500; i++) s.steps.push({ id: newStepId(s, frozen), type: 'wait', enabled: true, params: {} })
    expect(new Set(s.steps.map((x) => x.id)).size).toBe(500)
    for (const x of s.steps) expect(x.id).toMatch(/^s[0-9a-z]{4}[0-9a-z]+$/)
  })

  it('skips ids the script already has', () => {
    const s = scriptOf('')
    const frozen = () => 36 ** 4 * 7
    const next = newStepId(s, frozen)
    // occupy the ids the next calls would make
    const n = parseInt(next.slice(5), 36)
    for (let k = 1; k <= 3; k++) s.steps.push({ id: 's0000' + (n + k).toString(36), type: 'wait', enabled: true, params: {} })
    expect(newStepId(s, frozen)).toBe('s0000' + (n + 4).toString(36))
  })

  it('gives every cloned step a new id, nested ones too', () => {
    const s = scriptOf('a b(c | d)')
    const copy = cloneWithNewIds(s, s.steps)
    const ids = flattenSteps(copy).map((x) => x.id)
    expect(ids).toHaveLength(4)
    for (const id of ids) expect(findStep(s.steps, id)).toBeUndefined()
    expect(showTree(s.steps)).toBe('a b(c | d)')
  })
})

describe('undo and redo', () => {
  const rename = (st: EditorState, name: string) => commitEdit(st, (s) => { s.name = name })

  it('restores whole scripts both ways and marks the document changed', () => {
    const st = editorWith('a b c')
    st.dirty = false
    commitEdit(st, (s) => { removeSteps(s, ['b']) })
    commitEdit(st, (s) => { s.settings.retries = 2 })
    expect(undo(st)).toBe(true)
    expect(st.script.settings.retries).toBe(0)
    expect(undo(st)).toBe(true)
    expect(showTree(st.script.steps)).toBe('a b c')
    expect(undo(st)).toBe(false)
    expect(redo(st)).toBe(true)
    expect(redo(st)).toBe(true)
    expect(showTree(st.script.steps)).toBe('a c')
    expect(st.script.settings.retries).toBe(2)
    expect(redo(st)).toBe(false)
    expect(st.dirty).toBe(true)
  })

  it(`keeps only the last ${UNDO_LIMIT} edits`, () => {
    const st = editorWith('a')
    for (let i = 1; i <= UNDO_LIMIT + 1; i++) rename(st, `n${i}`)
    let undone = 0
    while (undo(st)) undone++
    expect(undone).toBe(UNDO_LIMIT)
    expect(st.script.name).toBe('n1')
  })

  it('drops selected ids that the restored script lacks, keeps the others', () => {
    const st = editorWith('a b')
    commitEdit(st, (s) => { s.steps.push({ id: 'c', type: 'wait', enabled: true, params: {} }) })
    st.selected = ['a', 'c']
    undo(st)
    expect(st.selected).toEqual(['a'])
  })

  it('undoes and redoes moves committed as moves only, also right after a typed field', () => {
    const clock = fakeClock()
    const st = editorWith('a b(c d | e) f', clock)
    // a typing run takes no snapshot: the move's snapshot must still carry the typed text
    commitCoalesced(st, 'c.text', (s) => { findStep(s.steps, 'c')!.params.text = 'one' })
    commitCoalesced(st, 'c.text', (s) => { findStep(s.steps, 'c')!.params.text = 'two' })
    const revision = st.revision
    expect(commitEdit(st, (s) => moveSteps(s, ['f', 'c'], { kind: 'into', id: 'b', branch: 'else' }), { movesOnly: true })).toBe(true)
    expect(st.revision).toBeGreaterThan(revision)
    expect(commitEdit(st, (s) => shiftStep(s, 'a', 1), { movesOnly: true })).toBe(true)
    const moved = JSON.stringify(st.script)
    expect(showTree(st.script.steps)).toBe('b(d | e c f) a')
    undo(st)
    expect(showTree(st.script.steps)).toBe('a b(d | e c f)')
    undo(st)
    expect(showTree(st.script.steps)).toBe('a b(c d | e) f')
    expect(findStep(st.script.steps, 'c')!.params.text).toBe('two')
    undo(st)
    expect(findStep(st.script.steps, 'c')!.params.text).toBeUndefined()
    redo(st)
    redo(st)
    redo(st)
    expect(JSON.stringify(st.script)).toBe(moved)
    // a refused move leaves the document and the history as they were
    const depth = st.undoDepth
    expect(commitEdit(st, (s) => moveSteps(s, ['b'], { kind: 'into', id: 'b', branch: 'children' }), { movesOnly: true })).toBe(false)
    expect(JSON.stringify(st.script)).toBe(moved)
    expect(st.undoDepth).toBe(depth)
  })

  describe('coalescing', () => {
    const type = (st: EditorState, text: string) =>
      commitCoalesced(st, 'a.text', (s) => { s.steps[0].params.text = text })

    it('makes one undo step of keys typed within 1,500 ms of each other', () => {
      const clock = fakeClock()
      const st = editorWith('a', clock)
      for (const text of ['h', 'he', 'hel', 'hell', 'hello']) {
        type(st, text)
        clock.advance(1499)
      }
      expect(st.undoDepth).toBe(1)
      undo(st)
      expect(st.script.steps[0].params.text).toBeUndefined()
    })

    it('starts a new undo step after a pause of 1,500 ms', () => {
      const clock = fakeClock()
      const st = editorWith('a', clock)
      type(st, 'a')
      clock.advance(1500)
      type(st, 'ab')
      undo(st)
      expect(st.script.steps[0].params.text).toBe('a')
    })

    it('starts a new undo step after an edit of another key', () => {
      const clock = fakeClock()
      const st = editorWith('a', clock)
      type(st, 'a')
      commitCoalesced(st, '$name', (s) => { s.name = 'x' })
      type(st, 'ab')
      expect(st.undoDepth).toBe(3)
    })

    it('does not fold a typing run into a structural edit made in between', () => {
      const clock = fakeClock()
      const st = editorWith('a', clock)
      type(st, 'a')
      clock.advance(100)
      commitEdit(st, (s) => { s.steps.push({ id: 'b', type: 'wait', enabled: true, params: {} }) })
      clock.advance(100)
      type(st, 'ab')
      // one undo takes back the typing only; the added step stays
      undo(st)
      expect(st.script.steps[0].params.text).toBe('a')
      expect(showTree(st.script.steps)).toBe('a b')
    })

    it('does not start a typing run with an edit that changed nothing', () => {
      const clock = fakeClock()
      const st = editorWith('a', clock)
      commitCoalesced(st, 'a.text', (s) => { s.steps[0].params.text = undefined })
      clock.advance(100)
      commitCoalesced(st, 'a.text', (s) => { s.steps[0].params.text = 'x' })
      expect(undo(st)).toBe(true)
      expect(st.script.steps[0].params.text).toBeUndefined()
    })
  })

  describe('edits that change nothing', () => {
    it.each<[string, (s: Script) => boolean | void]>([
      ['a refused move', (s) => moveSteps(s, ['b'], { kind: 'into', id: 'b', branch: 'children' })],
      ['a move onto itself', (s) => moveSteps(s, ['a'], { kind: 'after', id: 'a' })],
      ['a move to where the step already is', (s) => moveSteps(s, ['c'], { kind: 'end' })],
      ['a shift off the end of the list', (s) => shiftStep(s, 'c', 1)],
      ['writing the value already there', (s) => { s.settings.retries = 0 }],
      ['a refused move that had to put the steps back', (s) => {
        s.steps.push(s.steps.shift()!)
        return false
      }],
    ])('%s neither marks the document changed nor drops the redo list', (_, change) => {
      const st = editorWith('a b(x) c')
      commitEdit(st, (s) => { s.name = 'renamed' })
      undo(st)
      st.dirty = false
      const before = JSON.stringify(st.script)
      expect(commitEdit(st, change)).toBe(false)
      expect(JSON.stringify(st.script)).toBe(before)
      expect(st.dirty).toBe(false)
      expect(st.redoDepth).toBe(1)
      expect(redo(st)).toBe(true)
      expect(st.script.name).toBe('renamed')
    })
  })
})
