// What a drop in the step list produces, and the page's own drag-and-drop data.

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
