// What a drop in the step list produces, and the page's own drag-and-drop data.

import { addSteps, commitEdit, createStep, moveSteps, selectStep, state, topmostSelection } from './model'

export const newStepMime = 'application/x-kolvane-new'
export const moveStepsMime = 'application/x-kolvane-move'

export type DropTarget =
  | { kind: 'end' }
  | { kind: 'before' | 'after'; id: string }
  | { kind: 'into'; id: string; branch: 'children' | 'else' }

export type DropData = { kind: 'new'; type: string } | { kind: 'move'; ids: string[] } | null

/** Reads the drag data of a drop: a new step's type, or the ids of the steps being moved. */
export function readDropData(dt: Pick<DataTransfer, 'getData' | 'types'> | null): DropData {
  if (!dt) return null
  const types = Array.from(dt.types ?? [])
  if (types.includes(newStepMime)) {
    const type = dt.getData(newStepMime)
    return type ? { kind: 'new', type } : null
  }
  if (types.includes(moveStepsMime)) {
    try {
      const ids = JSON.parse(dt.getData(moveStepsMime))
      if (Array.isArray(ids) && ids.every((x) => typeof x === 'string')) return { kind: 'move', ids }
    } catch {
      // not our data
    }
  }
  return null
}

/** A row starts to be dragged: an unselected row moves alone and becomes the selection. */
export function startRowDrag(id: string, e: DragEvent): void {
  const ids = state.selected.includes(id) ? [...state.selected] : [id]
  if (!state.selected.includes(id)) selectStep(id, { ctrl: false, shift: false })
  if (e.dataTransfer) {
    e.dataTransfer.setData(moveStepsMime, JSON.stringify(ids))
    e.dataTransfer.effectAllowed = 'move'
  }
}

/** A drop on the list: a palette type becomes a new step there, dragged rows move there. */
export function dropOnList(place: DropTarget, e: DragEvent): void {
  const data = readDropData(e.dataTransfer)
  if (!data) return
  if (data.kind === 'new') {
    addSteps([createStep(data.type)], place)
    return
  }
  const ids = topmostSelection(state.script, data.ids)
  // A refused move (into one of the moved steps) leaves the document and the history as they were.
  commitEdit((script) => moveSteps(script, ids, place), { movesOnly: true })
}
