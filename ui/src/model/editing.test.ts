// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { watch } from 'vue'
import {
  createEditorState,
  findStep,
  flattenSteps,
  loadDocument,
  redo,
  undo,
  type EditorState,
  type Step,
} from './document'
import {
  addStep,
  copySelection,
  cutSelection,
  deleteSelection,
  duplicateSelection,
  editingHooks,
  insertionPoint,
  jsonDepth,
  moveCurrent,
  moveSelection,
  pasteSteps,
  prepareStepMenu,
  SCRIPT_DEPTH_LIMIT,
  selectAll,
  selectStep,
  stepClipboard,
  stepMenuItems,
  toggleBreakpoint,
  toggleEnabled,
} from './editing'

// "a b(c d | e) f": a, b, f at top level; b holds c, d and, in else, e.
function tree(pattern: string): Step[] {
  const tokens = pattern.match(/[A-Za-z0-9_]+|[()|]/g) ?? []
  let i = 0
  const list = (): Step[] => {
    const out: Step[] = []
    while (i < tokens.length && tokens[i] !== ')' && tokens[i] !== '|') {
      const step: Step = { id: tokens[i++], type: 'wait', enabled: true, params: {} }
      if (tokens[i] === '(') {
        i++
        step.type = 'if'
        step.children = list()
        if (tokens[i] === '|') {
          i++
          step.else = list()
        }
        i++
      }
      out.push(step)
    }
    return out
  }
  return list()
}

function ids(st: EditorState): string {
  return flattenSteps(st.script.steps).map((s) => s.id).join(' ')
}

function editor(pattern: string): EditorState {
  const st = createEditorState()
  loadDocument(st, { steps: tree(pattern) }, 'C:\\t.brix', false)
  return st
}

let clipText = ''
let clipFails = false
const saved = { ...editingHooks }
const scrolled: string[] = []

beforeEach(() => {
  clipText = ''
  clipFails = false
  scrolled.length = 0
  stepClipboard.steps = []
  editingHooks.clipboard = () => ({
    writeText: async (t: string) => {
      if (clipFails) throw new Error('denied')
      clipText = t
    },
    readText: async () => {
      if (clipFails) throw new Error('denied')
      return clipText
    },
  })
  editingHooks.nextFrame = (f) => f()
  editingHooks.scrollToStep = (id) => void scrolled.push(id)
  editingHooks.sendBreakpoints = async () => null
})

afterEach(() => {
  Object.assign(editingHooks, saved)
})

describe('selection', () => {
  it.each<[string, [string, { ctrl?: boolean; meta?: boolean; shift?: boolean }][], string[], string]>([
    ['plain click', [['c', {}]], ['c'], 'c'],
    ['ctrl adds and removes', [['a', {}], ['c', { ctrl: true }], ['f', { meta: true }], ['c', { ctrl: true }]], ['a', 'f'], 'c'],
    ['shift selects the range in pre-order', [['f', {}], ['c', { shift: true }]], ['c', 'd', 'e', 'f'], 'f'],
    ['shift without an anchor selects the step alone', [['d', { shift: true }]], ['d'], 'd'],
  ])('%s', (_, clicks, selected, anchor) => {
    const st = editor('a b(c d | e) f')
    st.selected = []
    for (const [id, mods] of clicks) selectStep(st, id, mods)
    expect(st.selected).toEqual(selected)
    expect(st.anchor).toBe(anchor)
  })

  it.each<[string[], number, boolean, string[]]>([
    [[], -1, false, ['a']],
    [[], 1, false, ['a']],
    [['a'], 1, false, ['b']],
    [['f'], 1, false, ['f']],
    [['c'], 1, true, ['c', 'd']],
    [['d', 'c'], 1, true, ['d', 'c']],
  ])('from %j, moving by %d (extend %s)', (from, delta, extend, want) => {
    const st = editor('a b(c d | e) f')
    st.selected = [...from]
    moveSelection(st, delta, extend)
    expect(st.selected).toEqual(want)
  })

  it('reveals the step it moves to', () => {
    const st = editor('a b')
    moveSelection(st, 1)
    expect(scrolled).toEqual(['b'])
  })

  it('selects everything in pre-order', () => {
    const st = editor('a b(c | e) f')
    selectAll(st)
    expect(st.selected).toEqual(['a', 'b', 'c', 'e', 'f'])
  })
})

describe('adding steps', () => {
  // the tree as text with the new step written x
  const render = (l: Step[], x: string): string =>
    l.map((s) => (s.id === x ? 'x' : s.id) + (s.children ? `(${render(s.children, x)})` : '')).join(' ')

  it.each<[string, string, string[], string]>([
    ['nothing selected', 'a b(c)', [], 'a b(c) x'],
    ['an empty block current', 'a b() c', ['b'], 'a b(x) c'],
    ['a block with inner steps current', 'a b(c) d', ['b'], 'a b(c) x d'],
    ['an inner step current', 'a b(c d)', ['c'], 'a b(c x d)'],
  ])('with %s', (_, pattern, sel, want) => {
    const st = editor(pattern)
    st.selected = sel
    const step = addStep(st, 'wait')
    expect(render(st.script.steps, step.id)).toBe(want)
    expect(st.selected).toEqual([step.id])
    expect(st.anchor).toBe(step.id)
    expect(scrolled).toEqual([step.id])
  })

  it('is one undoable edit', () => {
    const st = editor('a')
    addStep(st, 'loop')
    expect(st.script.steps[1].params).toEqual({ mode: 'count', count: 3 })
    undo(st)
    expect(ids(st)).toBe('a')
  })

  it('reports the insertion point', () => {
    const st = editor('a b()')
    st.selected = []
    expect(insertionPoint(st)).toEqual({ kind: 'end' })
    st.selected = ['b']
    expect(insertionPoint(st)).toEqual({ kind: 'into', id: 'b', branch: 'children' })
    st.selected = ['b', 'a']
    expect(insertionPoint(st)).toEqual({ kind: 'after', id: 'a' })
  })
})

describe('deleting', () => {
  it.each<[string, string[], string, string[]]>([
    ['a b c d', ['b'], 'a c d', ['c']],
    ['a b c d', ['d'], 'a b c', ['c']],
    ['a b c d', ['a', 'b', 'c', 'd'], '', []],
    ['a b(c d) e', ['c', 'b'], 'a e', ['e']],
    ['a b(c d) e', ['b', 'd'], 'a e', ['e']],
    ['a b(c d) e', ['d'], 'a b c e', ['e']],
    ['a b(c d)', ['c'], 'a b d', ['d']],
    ['a b(c d)', ['b'], 'a', ['a']],
    ['a b c d', ['c', 'a'], 'b d', ['d']],
  ])('%s minus %j', (pattern, sel, left, next) => {
    const st = editor(pattern)
    st.selected = sel
    expect(deleteSelection(st)).toBe(true)
    expect(ids(st)).toBe(left)
    expect(st.selected).toEqual(next)
  })

  it('does nothing without a selection', () => {
    const st = editor('a b')
    st.selected = []
    expect(deleteSelection(st)).toBe(false)
    expect(st.dirty).toBe(false)
  })

  it('comes back with undo, keeping the selection made after the delete', () => {
    const st = editor('a b(c) d')
    st.selected = ['b']
    deleteSelection(st)
    undo(st)
    expect(ids(st)).toBe('a b c d')
    expect(st.selected).toEqual(['d'])
  })
})

describe('other commands', () => {
  it('duplicates the topmost selected steps and selects the copies', () => {
    const st = editor('a b(c) d')
    st.selected = ['c', 'b']
    duplicateSelection(st)
    expect(st.script.steps).toHaveLength(4)
    expect(st.selected).toEqual([st.script.steps[2].id])
    expect(st.script.steps[2].children).toHaveLength(1)
  })

  it('duplicates neighbours and steps of several lists in one edit that one undo takes back', () => {
    const st = editor('a b c(d e) f')
    st.selected = ['a', 'b', 'e', 'd', 'f']
    const before = JSON.stringify(st.script)
    const lists: unknown[] = []
    const stop = watch(() => [st.script.steps, st.script.steps[2].children], (v) => lists.push(v), { flush: 'sync' })
    expect(duplicateSelection(st)).toBe(true)
    stop()
    // each list changed once, not once per copy
    expect(lists).toHaveLength(1)
    const copy = (id: string) => st.selected[['a', 'b', 'e', 'd', 'f'].indexOf(id)]
    expect(ids(st)).toBe(['a', copy('a'), 'b', copy('b'), 'c', 'd', copy('d'), 'e', copy('e'), 'f', copy('f')].join(' '))
    expect(new Set(flattenSteps(st.script.steps).map((s) => s.id)).size).toBe(11)
    expect(st.undoDepth).toBe(1)
    undo(st)
    expect(JSON.stringify(st.script)).toBe(before)
  })

  it.each<[boolean[], boolean]>([
    [[true, true], false],
    [[true, false], true],
    [[false, false], true],
  ])('toggling %j makes every selected step enabled=%s', (states, want) => {
    const st = editor('a b(c)')
    findStep(st.script.steps, 'a')!.enabled = states[0]
    findStep(st.script.steps, 'c')!.enabled = states[1]
    st.selected = ['a', 'c', 'gone']
    expect(toggleEnabled(st)).toBe(true)
    expect(['a', 'c'].map((id) => findStep(st.script.steps, id)!.enabled)).toEqual([want, want])
    expect(findStep(st.script.steps, 'b')!.enabled).toBe(true)
    expect(st.undoDepth).toBe(1)
  })

  it('moves the current step within its list, and records nothing at the edge', () => {
    const st = editor('a b c')
    st.selected = ['b']
    expect(moveCurrent(st, -1)).toBe(true)
    expect(ids(st)).toBe('b a c')
    expect(moveCurrent(st, -1)).toBe(false)
    expect(st.undoDepth).toBe(1)
    undo(st)
    st.dirty = false
    st.selected = ['c']
    expect(moveCurrent(st, 1)).toBe(false)
    // the redo list survives the refused move
    expect(redo(st)).toBe(true)
  })
})

describe('copy, cut and paste', () => {
  it('copies the topmost selected steps as indented JSON', async () => {
    const st = editor('a b(c) d')
    st.selected = ['c', 'b', 'd']
    expect(await copySelection(st)).toBe(2)
    const text = JSON.parse(clipText)
    expect(text.map((s: Step) => s.id)).toEqual(['b', 'd'])
    expect(clipText).toContain('\n  {')
    expect(stepClipboard.steps.map((s) => s.id)).toEqual(['b', 'd'])
  })

  it('pastes through the system clipboard with fresh ids and loaded-step shape', async () => {
    const st = editor('a')
    clipText = JSON.stringify([{ id: 'a', type: 'loop', enabled: 0, children: [{ type: 'wait', enabled: false }] }])
    const r = await pasteSteps(st)
    expect(r).toEqual({ pasted: 1, source: 'clipboard', clipboardProblem: undefined })
    const pasted = st.script.steps[1]
    expect(pasted.id).not.toBe('a')
    expect(pasted.enabled).toBe(true)
    expect(pasted.params).toEqual({})
    expect(pasted.children![0].enabled).toBe(false)
    expect(pasted.children![0].id).toMatch(/^s/)
    expect(st.selected).toEqual([pasted.id])
  })

  it.each<[string, string, 'unreadable' | 'not-json' | 'not-steps']>([
    ['broken JSON', '[{"type": "wait"', 'not-json'],
    ['plain text', 'hello', 'not-json'],
    ['a JSON object', '{"type": "wait"}', 'not-steps'],
    ['an element without a text type', '[{"type": "wait"}, {"type": 3}]', 'not-steps'],
    ['a nested list that is not steps', '[{"type": "if", "children": [1]}]', 'not-steps'],
    ['an unreadable clipboard', '', 'unreadable'],
  ])('with %s on the clipboard pastes the private copy, or nothing', async (_, text, problem) => {
    const st = editor('a b')
    clipText = text
    clipFails = problem === 'unreadable'
    const before = JSON.stringify(st.script)
    expect(await pasteSteps(st)).toEqual({ pasted: 0, source: 'private', clipboardProblem: problem })
    expect(JSON.stringify(st.script)).toBe(before)
    expect(st.dirty).toBe(false)
    expect(st.undoDepth).toBe(0)

    st.selected = ['b']
    await copySelection(st)
    clipText = text
    const r = await pasteSteps(st)
    expect([r.pasted, r.source]).toEqual([1, 'private'])
    expect(st.script.steps).toHaveLength(3)
    expect(st.script.steps[2].id).not.toBe('b')
  })

  // [what happens while the clipboard is being read, dropped]
  it.each<[string, (st: EditorState) => void, boolean]>([
    ['nothing', () => {}, false],
    ['another step selected', (st) => void (st.selected = ['a']), false],
    ['an edit', (st) => void addStep(st, 'wait'), true],
    ['an undo', (st) => void undo(st), true],
    ['another document opened', (st) => loadDocument(st, { steps: tree('a b') }, 'C:\\b.brix', false), true],
  ])('a clipboard that answers late pastes only into the unchanged document: %s', async (_, during, dropped) => {
    const st = editor('a b')
    st.selected = ['a']
    toggleEnabled(st)
    st.selected = ['b']
    clipText = JSON.stringify([{ type: 'wait', params: { ms: 7 } }])
    let answer: (text: string) => void = () => {}
    editingHooks.clipboard = () => ({ writeText: async () => {}, readText: () => new Promise((ok) => (answer = ok)) })
    const pasting = pasteSteps(st)
    during(st)
    const before = JSON.stringify(st.script)
    answer(clipText)
    const r = await pasting
    expect(r.stale === true).toBe(dropped)
    if (dropped) expect(JSON.stringify(st.script)).toBe(before)
    else {
      // where the selection stood when the paste was asked for: after b
      expect(r.pasted).toBe(1)
      expect(st.script.steps.map((s) => s.id).indexOf('b')).toBe(1)
      expect(st.script.steps[2].params).toEqual({ ms: 7 })
    }
  })

  it('cuts as copy then delete, with the copy still there when the clipboard fails', async () => {
    const st = editor('a b c')
    clipFails = true
    st.selected = ['b']
    await cutSelection(st)
    expect(ids(st)).toBe('a c')
    st.selected = ['a']
    await pasteSteps(st)
    expect(st.script.steps).toHaveLength(3)
    expect(st.script.steps[1].id).not.toBe('b')
  })
})

describe('pasting deeply nested steps', () => {
  // One loop in another down to `depth` levels of lists and objects, the clipboard list being the first.
  function nestedText(depth: number): string {
    let open = '['
    let close = ']'
    for (let d = 1; d + 1 <= depth; d += 2) {
      if (d + 2 > depth) {
        open += '{"type":"loop"}'
        break
      }
      // an empty list or object is no level: an odd depth ends in params that hold something
      if (d + 2 === depth) {
        open += '{"type":"loop","params":{"count":1}}'
        break
      }
      open += '{"type":"loop","children":['
      close = ']}' + close
    }
    return open + close
  }

  it('counts levels as the back end reads them: empty lists and objects are none', () => {
    expect(jsonDepth([])).toBe(0)
    expect(jsonDepth({ a: {}, b: [[]] })).toBe(2)
    expect(jsonDepth([{ type: 'loop', params: {}, children: [] }])).toBe(2)
    expect(jsonDepth(JSON.parse(nestedText(127)))).toBe(127)
  })

  it('the deepest script that opens stays within the limit once loaded, with params on every step', () => {
    // 62 loops around a wait without params: 127 levels in the file
    let steps: unknown[] = [{ type: 'wait' }]
    for (let i = 0; i < 62; i++) steps = [{ type: 'loop', children: steps }]
    const st = createEditorState()
    loadDocument(st, { steps }, 'C:\\deep.brix', false)
    const innermost = flattenSteps(st.script.steps).at(-1)!
    expect(innermost.params).toEqual({})
    expect(jsonDepth(JSON.parse(JSON.stringify(st.script)))).toBe(SCRIPT_DEPTH_LIMIT)
  })

  it('pastes the deepest steps with empty params and branch lists', async () => {
    const st = editor('a b()')
    clipText = nestedText(126).replace('{"type":"loop"}', '{"type":"loop","params":{},"children":[],"else":[]}')
    expect(await pasteSteps(st)).toMatchObject({ pasted: 1 })
  })

  // [case, the current step, depth of the pasted list, pasted]
  it.each<[string, string, number, boolean]>([
    ['at the top level, as deep as a script may nest', 'a', 126, true],
    ['at the top level, one level deeper', 'a', 127, false],
    ['into a block at the top level, as deep as it may', 'b', 124, true],
    ['into a block, one level deeper', 'b', 125, false],
    ['3,000 steps deep', 'a', 6000, false],
    ['a hundred thousand steps deep', 'a', 200000, false],
  ])('%s', async (_, current, depth, pasted) => {
    const st = editor('a b()')
    st.selected = [current]
    clipText = nestedText(depth)
    const before = JSON.stringify(st.script)
    const r = await pasteSteps(st)
    expect(r.tooDeep === true).toBe(!pasted)
    expect(r.pasted).toBe(pasted ? 1 : 0)
    if (!pasted) {
      expect(JSON.stringify(st.script)).toBe(before)
      expect(st.undoDepth).toBe(0)
    }
  })

  it('refuses the private copy too where it would nest too deep', async () => {
    const st = editor('a b()')
    clipText = nestedText(126)
    await pasteSteps(st)
    st.selected = [st.script.steps[1].id]
    await copySelection(st)
    clipText = 'not steps'
    st.selected = ['b']
    expect(await pasteSteps(st)).toMatchObject({ pasted: 0, source: 'private', tooDeep: true })
  })
})

describe('breakpoints', () => {
  it('toggles and sends the whole list only while a run is active', () => {
    const sent: string[][] = []
    editingHooks.sendBreakpoints = async (ids) => {
      sent.push(ids)
      throw 'nothing is running'
    }
    const st = editor('a b c')
    toggleBreakpoint(st, 'a')
    st.run.active = true
    toggleBreakpoint(st, 'c')
    toggleBreakpoint(st, 'a')
    expect(st.breakpoints).toEqual(['c'])
    expect(sent).toEqual([['a', 'c'], ['c']])
  })
})

describe('the step menu', () => {
  const labels = (st: EditorState) =>
    stepMenuItems(st).map((i) => (i.separator ? '-' : `${i.label}${i.count ? `(${i.count})` : ''}${i.disabled ? '!' : ''}`))

  it.each<[string, string[], boolean, boolean, string]>([
    ['one enabled step', ['a'], false, false, 'disableSteps - runFromHere testStep menuBreakpoint - cut copy paste menuDuplicate - menuDelete'],
    ['two steps', ['a', 'b'], false, false, 'disableSteps(2) - runFromHere! testStep! menuBreakpoint! - cut copy paste menuDuplicate - menuDelete'],
    ['a disabled one among them', ['a', 'c'], false, false, 'enableSteps(2) - runFromHere! testStep! menuBreakpoint! - cut copy paste menuDuplicate - menuDelete'],
    ['a run going on', ['a'], true, false, 'disableSteps - runFromHere! testStep! menuBreakpoint - cut copy paste menuDuplicate - menuDelete'],
    ['a recording going on', ['a'], false, true, 'disableSteps - runFromHere! testStep! menuBreakpoint - cut copy paste menuDuplicate - menuDelete'],
  ])('with %s', (_, sel, running, recording, want) => {
    const st = editor('a b c')
    findStep(st.script.steps, 'c')!.enabled = false
    st.selected = sel
    st.run.active = running
    st.recording = recording
    expect(labels(st).join(' ')).toBe(want)
  })

  it('has the glyphs, shortcuts and the dangerous delete', () => {
    const st = editor('a')
    const items = stepMenuItems(st).filter((i) => !i.separator)
    expect(items.map((i) => !i.separator && [i.glyph, i.shortcut])).toEqual([
      ['power', 'Space'], ['arrow', ''], ['play', ''], ['dot', 'F9'], ['scissors', 'Ctrl+X'],
      ['copy', 'Ctrl+C'], ['clipboard', 'Ctrl+V'], ['none', 'Ctrl+D'], ['trash', 'Delete'],
    ])
    const del = items[items.length - 1]
    expect(!del.separator && del.danger).toBe(true)
  })

  it('makes a right-clicked row outside the selection the only selected step', () => {
    const st = editor('a b c')
    st.selected = ['a', 'b']
    prepareStepMenu(st, 'b')
    expect(st.selected).toEqual(['a', 'b'])
    prepareStepMenu(st, 'c')
    expect([st.selected, st.anchor]).toEqual([['c'], 'c'])
  })
})
