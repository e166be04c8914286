// The views' one door to the model: the editor's single store and the model's functions bound to
// it, so components call `addStep(type)` rather than threading the store through every call.

import { computed, reactive, toRaw } from 'vue'
import * as model from '../model'
import { editor, prefs, type DropPlace, type Lang, type MessageKey, type Step } from '../model'

export type StepObject = Step
export type FieldSpec = model.FieldSpec
export type { DropPlace }

export const state = editor

// ---- language, theme, recent files ----

// Texts of the views that the message table does not hold, in vi, ja and en.
const viewMessages: Record<string, readonly [string, string, string]> = {
  wholeNumber: ['Chỉ nhập số nguyên', '整数で入力してください', 'Whole numbers only'],
  backendEnded: [
    'Phần nền của trình soạn thảo đã dừng và không còn trả lời. Để giữ công việc, hãy chọn mọi bước và sao chép (Ctrl+A, Ctrl+C), rồi mở lại Kolvane.',
    'エディターのバックエンドが終了し、応答しません。作業を残すには全ステップを選択してコピー (Ctrl+A、Ctrl+C) し、Kolvane を起動し直してください。',
    "The editor's back end has ended and no longer answers. To keep your work, select all steps and copy them (Ctrl+A, Ctrl+C), then start Kolvane again.",
  ],
  clipboardUnreadable: [
    'Không đọc được clipboard nên chưa dán gì.',
    'クリップボードを読み取れなかったため、何も貼り付けていません。',
    'The clipboard could not be read, so nothing was pasted.',
  ],
  pastedPrivateCopy: [
    'Không đọc được clipboard: đã dán các bước sao chép lần cuối trong cửa sổ này.',
    'クリップボードを読み取れなかったため、このウィンドウで最後にコピーしたステップを貼り付けました。',
    'The clipboard could not be read: pasted the steps last copied in this window instead.',
  ],
  pasteTooDeep: [
    'Các bước này lồng nhau quá sâu nên không dán được.',
    'ステップの入れ子が深すぎるため、貼り付けできません。',
    'These steps are nested too deeply to paste.',
  ],
}

export const message = (key: string): string => {
  const own = viewMessages[key]
  return own ? own[model.LANG_INDEX[prefs.lang]] : model.message(key as MessageKey)
}
export const langCode = (): Lang => prefs.lang
export const langIndex = (): number => model.LANG_INDEX[prefs.lang]
export const setLanguage = (code: Lang) => model.setLanguage(code)
export const labelOf = (text: model.LocalizedText): string => model.localized(text)
export const currentTheme = () => prefs.theme
export const toggleTheme = () => model.toggleTheme()
export const recentFiles = {
  list: (): string[] => prefs.recent,
  add: (path: string) => model.addRecent(path),
  remove: (path: string) => model.removeRecent(path),
  clear: () => model.clearRecent(),
}

// ---- catalog ----
export const catalog = model.stepCatalog
export const categories = model.stepCategories
export const catalogEntry = model.catalogEntry
export const fieldShown = model.fieldShown
export const shownParam = model.shownParam
export const absentValue = model.absentValue
export const stepSummary = model.stepSummary
export const outputVariable = model.outputVariable
export const missingFields = model.missingFields

// ---- document ----
export const findStep = model.findStep
export const topmostSelection = model.topmostSelection
export const moveSteps = model.moveSteps

interface Indexed {
  step: Step
  number: number
  parent: Step | undefined
}

// One walk of the tree per change of the document, shared by every view: the pre-order number,
// the step and its block by id. Selecting a row then costs a lookup, also in a script of thousands
// of steps. The walk reads the plain objects and follows the document's revision: reading every
// step through its proxy costs more than the walk itself. The entries hold the proxies, so views
// that edit a step through them are seen.
const index = computed(() => {
  void state.revision
  const map = new Map<string, Indexed>()
  const walk = (list: Step[] | undefined, parent: Step | undefined) => {
    if (!list) return
    for (const raw of list) {
      const step = reactive(raw)
      map.set(raw.id, { step, number: map.size + 1, parent })
      walk(raw.children, step)
      walk(raw.else, step)
    }
  }
  walk(toRaw(state.script).steps, undefined)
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
export const commitEdit = (change: model.Change, opts?: model.CommitOptions) => model.commitEdit(state, change, opts)
export const commitCoalesced = (key: string, change: model.Change) => model.commitCoalesced(state, key, change)
export const undo = () => model.undo(state)
export const redo = () => model.redo(state)
export const canUndo = () => model.canUndo(state)
export const canRedo = () => model.canRedo(state)
export const documentMark = () => model.documentMark(state)
export const markSaved = (mark: model.DocumentMark, path: string) => model.markSaved(state, mark, path)
export const newDocument = () => model.newDocument(state, model.message('untitled'))
export const loadDocument = (script: unknown, path: string, embedded: boolean) => model.loadDocument(state, script, path, embedded)
export const createStep = (type: string, params: Record<string, unknown> = {}) => model.createStep(state.script, type, params)
export const cloneWithNewIds = (steps: unknown[]) => model.cloneWithNewIds(state.script, steps as Step[])

// ---- editing ----
export const editingHooks = model.editingHooks
export const selectStep = (id: string, mods: { ctrl: boolean; shift: boolean }) => model.selectStep(state, id, mods)
export const revealStep = (id: string) => model.revealStep(state, id)
export const moveSelection = (delta: number, extend: boolean) => model.moveSelection(state, delta, extend)
export const selectAll = () => model.selectAll(state)
export const clearSelection = () => model.clearSelection(state)
export const insertionPoint = () => model.insertionPoint(state)
export const addSteps = (steps: Step[], place?: DropPlace) => model.addSteps(state, steps, place ?? model.insertionPoint(state))
export const addStep = (type: string) => model.addStep(state, type)
export const deleteSelection = () => model.deleteSelection(state)
export const duplicateSelection = () => model.duplicateSelection(state)
export const toggleEnabled = () => model.toggleEnabled(state)
export const moveCurrent = (delta: number) => model.moveCurrent(state, delta)
export const copySelection = () => model.copySelection(state)
export const cutSelection = () => model.cutSelection(state)
export const pasteSteps = () => model.pasteSteps(state)
/** Also sends the whole new list to a running runner. */
export const toggleBreakpoint = (id: string) => model.toggleBreakpoint(state, id)
export const prepareStepMenu = (id: string) => model.prepareStepMenu(state, id)
export const stepMenuItems = () => model.stepMenuItems(state)
