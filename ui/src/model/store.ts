// The one editor store of the page, and its start.
import { createEditorState, newDocument } from './document'
import { message } from './i18n'
import { initPrefs } from './prefs'

/** The interface's single `EditorState`; every view redraws from it. */
export const editor = createEditorState()

/** Reads the preferences, puts language and theme on the page and opens an empty document. */
export function initModel(): void {
  initPrefs()
  newDocument(editor, message('untitled'))
}
