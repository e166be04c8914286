// The views' one door to the model: the editor's single store and the model's functions bound to
// it, so components call `addStep(type)` rather than threading the store through every call.

import { computed } from 'vue'
import * as doc from '../model/document'
import * as cat from '../model/catalog'
import * as edit from '../model/editing'
import * as i18n from '../model/i18n'
import type { Step, DropPlace } from '../model/document'

export type StepObject = Step
export type FieldSpec = cat.FieldSpec
export type { DropPlace }

export const state = doc.createEditorState({ name: i18n.message('untitled') })

// ---- language, theme, recent files ----
export const message = (key: string): string => i18n.message(key)
const codes = ['vi', 'ja', 'en'] as const
export const langCode = (): 'vi' | 'ja' | 'en' => i18n.lang.value
export const langIndex = (): number => codes.indexOf(i18n.lang.value)
export const setLanguage = (code: 'vi' | 'ja' | 'en') => i18n.setLanguage(code)
export const labelOf = (text: cat.LocalizedText): string => text[i18n.lang.value]
export const currentTheme = () => i18n.theme.value
export const toggleTheme = () => i18n.toggleTheme()
export const applyTheme = () => i18n.applyTheme()
export const recentFiles = i18n.recentFiles

// ---- catalog ----
export const catalog = cat.stepCatalog
export const categories = cat.stepCategories
export const catalogEntry = cat.catalogEntry
export const fieldShown = cat.fieldShown
export const stepSummary = cat.stepSummary
export const outputVariable = cat.outputVariable
export const missingFields = cat.missingFields

// ---- document ----
export const flattenSteps = doc.flattenSteps
export const findStep = doc.findStep
export const topmostSelection = doc.topmostSelection
export const moveSteps = doc.moveSteps

interface Indexed {
  step: Step
  number: number
  parent: Step | undefined
}

// One walk of the tree per structural change, shared by every view: the pre-order number, the
// step and its block by id. Selecting a row then costs a lookup, also in a script of thousands of
// steps. The walk reads only ids and branches, so typing into a parameter does not redo it.
const index = computed(() => {
  const map = new Map<string, Indexed>()
  const walk = (list: Step[] | undefined, parent: Step | undefined) => {
    if (!list) return
    for (const step of list) {
      map.set(step.id, { step, number: map.size + 1, parent })
      walk(step.children, step)
      walk(step.else, step)
    }
  }
  walk(state.script.steps, undefined)
  return map
})

/** Every step in pre-order. */
export const allSteps = computed(() => Array.from(index.value.values(), (e) => e.step))
export const stepNumber = (id: string): number | undefined => index.value.get(id)?.number
export const currentStep = (): Step | undefined => {
  const id = state.selected[state.selected.length - 1]
  return id === undefined ? undefined : index.value.get(id)?.step
}
export const parentStep = (id: string): Step | undefined => index.value.get(id)?.parent
export const commitEdit = (change: doc.Change) => doc.commitEdit(state, change)
export const commitCoalesced = (key: string, change: doc.Change) => doc.commitCoalesced(state, key, change)
export const undo = () => doc.undo(state)
export const redo = () => doc.redo(state)
export const canUndo = () => doc.canUndo(state)
export const canRedo = () => doc.canRedo(state)
export const newDocument = () => doc.newDocument(state, i18n.message('untitled'))
export const loadDocument = (script: unknown, path: string, embedded: boolean) => doc.loadDocument(state, script, path, embedded)
export const createStep = (type: string, params: Record<string, unknown> = {}) => doc.createStep(state.script, type, params)
export const cloneWithNewIds = (steps: unknown[]) => doc.cloneWithNewIds(state.script, steps as Step[])

// ---- editing ----
export const selectStep = (id: string, mods: { ctrl: boolean; shift: boolean }) => edit.selectStep(state, id, mods)
export const revealStep = (id: string) => edit.revealStep(state, id)
export const moveSelection = (delta: number, extend: boolean) => edit.moveSelection(state, delta, extend)
export const selectAll = () => edit.selectAll(state)
export const clearSelection = () => edit.clearSelection(state)
export const insertionPoint = () => edit.insertionPoint(state)
export const addSteps = (steps: Step[], place?: DropPlace) => edit.addSteps(state, steps, place ?? edit.insertionPoint(state))
export const addStep = (type: string) => edit.addStep(state, type)
export const deleteSelection = () => edit.deleteSelection(state)
export const duplicateSelection = () => edit.duplicateSelection(state)
export const toggleEnabled = () => edit.toggleEnabled(state)
export const moveCurrent = (delta: number) => edit.moveCurrent(state, delta)
export const copySelection = () => edit.copySelection(state)
export const cutSelection = () => edit.cutSelection(state)
export const pasteSteps = () => edit.pasteSteps(state)
export const toggleBreakpoint = (id: string) => edit.toggleBreakpoint(state, id)
export const stepMenuItems = (h: { runFromHere: () => void; tryStep: (id: string) => void; busy: boolean }) => edit.stepMenuItems(state, h)
