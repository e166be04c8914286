// The main window's file commands: new, open, recent, save and save as, the guard against losing
// unsaved changes, the window title, and the start-up path with the close veto.

import { computed, ref, watch } from 'vue'
import { errorText, type Unlisten } from '../backend'
import { backend, showToast } from './app'
import { brixPath, fileLabel as makeFileLabel, safeFileName } from './text'
import * as m from './model'

export type SaveAnswer = 'save' | 'discard' | 'cancel'
type Mark = ReturnType<typeof m.documentMark>

/**
 * Where the window's page session keeps the open document's path ("" for a document that has no
 * file). It lives as long as the window, across reloads, and a new window starts without it.
 */
export const OPEN_DOCUMENT_KEY = 'kolvane.openDocument'

/** The page session's storage; tests put their own in. */
export const sessionHooks: { storage: () => Pick<Storage, 'getItem' | 'setItem'> | undefined } = {
  storage: () => (typeof window !== 'undefined' ? window.sessionStorage : undefined),
}

function keptDocument(): string | null {
  try {
    return sessionHooks.storage()?.getItem(OPEN_DOCUMENT_KEY) ?? null
  } catch {
    return null
  }
}

function keepDocument(path: string): void {
  try {
    sessionHooks.storage()?.setItem(OPEN_DOCUMENT_KEY, path)
  } catch {
    // without the storage a reload opens the command line's file again
  }
}

/** The editor's own file dialogs: open a script, save it, choose where to export, choose a field's path. */
export type DialogKind = 'open' | 'save' | 'export' | 'path'

/**
 * The file dialog that is up, if any. The dialog is the system's, outside the page, and may well
 * open behind the window: while it waits the page takes no edit and shows what it waits on, and
 * no second dialog opens, so that its answer never lands on a document it was not asked for.
 */
export const pendingDialog = ref<DialogKind | null>(null)

/**
 * Shows one file dialog through `show`: none (null at once) while another is up. Every file
 * dialog of the page goes through here.
 */
export async function withDialog(kind: DialogKind, show: () => Promise<string | null>): Promise<string | null> {
  if (pendingDialog.value) return null
  pendingDialog.value = kind
  try {
    return await show()
  } finally {
    pendingDialog.value = null
  }
}

/**
 * The save that the Save dialog belongs to, from the moment the dialog opens until the file is
 * written, with the document as it stood then. A save asked meanwhile of that same document (a close
 * answered "Save" while the dialog is up) is that save: it answers once the dialog's save is done,
 * instead of failing at once because a dialog is up.
 */
let dialogSave: { saving: Promise<boolean>; mark: Mark } | null = null

/** The save-changes question while it is open: the file name it names and how to answer it. */
export interface SaveQuestion {
  name: string
  answer: (a: SaveAnswer) => void
}

export function useFileCommands() {
  const { state, message: t } = m
  const question = ref<SaveQuestion | null>(null)
  const fileLabel = computed(() => makeFileLabel(state.path, state.script.name, t('untitled')))

  watch(
    () => [state.dirty, fileLabel.value, m.langIndex()],
    () => backend().setWindowTitle(`${state.dirty ? '• ' : ''}${fileLabel.value} — Kolvane`),
    { immediate: true },
  )

  function confirmDiscard(): Promise<boolean> {
    if (!state.dirty) return Promise.resolve(true)
    question.value?.answer('cancel')
    return new Promise((resolve) => {
      question.value = {
        name: fileLabel.value,
        answer: async (a) => {
          question.value = null
          if (a === 'save') resolve(await saveDocument())
          else resolve(a === 'discard')
        },
      }
    })
  }

  function changedSince(mark: Mark): boolean {
    const now = m.documentMark()
    return now.document !== mark.document || now.changes !== mark.changes
  }

  async function newScript() {
    if (await confirmDiscard()) m.newDocument()
  }

  /**
   * Opens the file in place of the document. `asked` is the document as it stood when the user
   * agreed to replace it: a change since then (an edit, a recorded step) is asked about again
   * before anything replaces it, however long the file took to come.
   */
  async function openPath(path: string, asked: Mark = m.documentMark()) {
    try {
      const opened = await backend().call<{ path: string; script: unknown; embedded: boolean }>('open_script', { path })
      if (changedSince(asked) && !(await confirmDiscard())) return
      m.loadDocument(opened.script, opened.path, opened.embedded === true)
      m.recentFiles.add(opened.path)
    } catch (e) {
      m.recentFiles.remove(path)
      showToast(errorText(e), true)
    }
  }

  async function openScript() {
    const b = backend()
    if (!b.isDesktop) {
      showToast(t('desktopOnly'), true)
      return
    }
    if (pendingDialog.value || !(await confirmDiscard())) return
    const asked = m.documentMark()
    const path = await withDialog('open', () => b.openScriptDialog())
    if (path) await openPath(path, asked)
  }

  async function openRecent(path: string) {
    if (await confirmDiscard()) await openPath(path)
  }

  async function saveDocument(saveAs = false): Promise<boolean> {
    const b = backend()
    if (!b.isDesktop) {
      showToast(t('desktopOnly'), true)
      return false
    }
    if (dialogSave && !changedSince(dialogSave.mark)) return dialogSave.saving
    if (state.path && !saveAs) return store(state.path)
    if (pendingDialog.value) return false
    const mark = m.documentMark()
    const saving = (async () => {
      const chosen = await withDialog('save', () => b.saveFileDialog(safeFileName(state.script.name) + '.brix', 'brix'))
      return chosen ? store(brixPath(chosen)) : false
    })()
    const own = { saving, mark }
    dialogSave = own
    try {
      return await saving
    } finally {
      if (dialogSave === own) dialogSave = null
    }
  }

  async function store(path: string): Promise<boolean> {
    const b = backend()
    try {
      const sent = m.documentMark()
      await b.call('save_script', { path, script: JSON.parse(JSON.stringify(state.script)) })
      // An edit made while the save was under way keeps the document unsaved.
      const saved = m.markSaved(sent, path)
      m.recentFiles.add(path)
      showToast(t('saved'))
      return saved
    } catch (e) {
      showToast(errorText(e), true)
      return false
    }
  }

  /**
   * With the bridge: opens the path given on the editor's command line, then lets the window close
   * only after the guard. A reload of the window instead reopens the document that was open, from
   * its file, or starts empty when it had none: the command line named the first document only.
   */
  async function startUp(): Promise<Unlisten[]> {
    const b = backend()
    if (!b.isDesktop) return []
    const kept = keptDocument()
    let start: string | null = kept
    if (kept === null) {
      try {
        start = await b.call<string | null>('startup_path')
      } catch {
        start = null
      }
    }
    if (start) await openPath(start)
    const stopKeeping = watch(() => state.path, keepDocument, { immediate: true })
    return [stopKeeping, await b.onCloseRequested(() => confirmDiscard())]
  }

  return { question, fileLabel, confirmDiscard, newScript, openPath, openScript, openRecent, saveDocument, startUp }
}
