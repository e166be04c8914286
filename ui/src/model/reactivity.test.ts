// @vitest-environment node
// The tree commands search the plain objects under the store and change them
// through Vue's proxies; views must see every change.
import { describe, expect, it } from 'vitest'
import { computed, watch, nextTick, toRaw } from 'vue'
import { createEditorState, flattenSteps, loadDocument, moveSteps, redo, undo, type EditorState, type Step } from './document'
import { addStep, deleteSelection, duplicateSelection, moveCurrent, toggleEnabled, editingHooks } from './editing'
import { commitEdit } from './document'

function editor(): EditorState {
  const st = createEditorState()
  loadDocument(
    st,
    {
      steps: [
        { id: 'a', type: 'wait' },
        { id: 'b', type: 'if', children: [{ id: 'c', type: 'wait' }] },
        { id: 'd', type: 'wait' },
      ],
    },
    '',
    false,
  )
  return st
}

describe('views follow the commands', () => {
  editingHooks.nextFrame = () => {}
  it.each<[string, (st: EditorState) => void, string]>([
    ['add into an empty block', (st) => {
      st.selected = ['b']
      commitEdit(st, (s) => void s.steps[1].children!.splice(0))
      addStep(st, 'stop')
    }, 'a b x d'],
    ['delete', (st) => {
      st.selected = ['c']
      deleteSelection(st)
    }, 'a b d'],
    ['duplicate', (st) => {
      st.selected = ['a']
      duplicateSelection(st)
    }, 'a x b c d'],
    ['move into a block', (st) => void commitEdit(st, (s) => moveSteps(s, ['d', 'a'], { kind: 'into', id: 'b', branch: 'else' })), 'b c a d'],
    ['move the current step', (st) => {
      st.selected = ['d']
      moveCurrent(st, -1)
    }, 'a d b c'],
    ['undo and redo', (st) => {
      st.selected = ['a']
      deleteSelection(st)
      undo(st)
      redo(st)
    }, 'b c d'],
  ])('%s', async (_, run, want) => {
    const st = editor()
    const known = new Set(['a', 'b', 'c', 'd'])
    const text = (steps: Step[]) => flattenSteps(steps).map((s) => (known.has(s.id) ? s.id : 'x')).join(' ')
    const shown = computed(() => text(st.script.steps))
    // the way the long views walk: the plain tree, following the revision
    const followed = computed(() => {
      void st.revision
      return text(toRaw(st.script).steps)
    })
    let seen = shown.value
    let seenByRevision = followed.value
    const stops = [watch(shown, (v) => (seen = v)), watch(followed, (v) => (seenByRevision = v))]
    run(st)
    await nextTick()
    expect(seen).toBe(want)
    expect(seenByRevision).toBe(want)
    for (const stop of stops) stop()
  })

  it('sees a step switched off inside a block', async () => {
    const st = editor()
    const off = computed(() => flattenSteps(st.script.steps).filter((s) => !s.enabled).map((s) => s.id))
    expect(off.value).toEqual([])
    st.selected = ['c']
    toggleEnabled(st)
    expect(off.value).toEqual(['c'])
  })
})
