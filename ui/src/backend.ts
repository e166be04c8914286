// The interface's way to the editor's back end: its commands, its four events and the native
// file dialogs. Outside the editor window every command fails with "desktop-only".

import * as bridge from './bridge'

export type Unlisten = () => void

export interface Backend {
  /** True inside the editor window. */
  readonly isDesktop: boolean
  /** One back-end command; rejects with the back end's message text. */
  call<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>
  /**
   * Subscribes to one back-end event; the handler receives the payload. `held`, when given, is the
   * number of payloads taken and not applied yet, which the back end waits on while it is large.
   */
  listen(event: string, handler: (payload: unknown) => void, held?: () => number): Promise<Unlisten>
  openScriptDialog(): Promise<string | null>
  saveFileDialog(defaultPath: string, kind: string): Promise<string | null>
  pickPathDialog(folder: boolean): Promise<string | null>
  setWindowTitle(text: string): void
  /** Lets the back end ask before the window closes; the window closes when the answer is true. */
  onCloseRequested(ask: () => Promise<boolean>): Promise<Unlisten>
}

export const desktopOnly = bridge.DESKTOP_ONLY

export const noBridge: Backend = {
  isDesktop: false,
  call: () => Promise.reject(desktopOnly),
  listen: () => Promise.resolve(() => {}),
  openScriptDialog: () => Promise.resolve(null),
  saveFileDialog: () => Promise.resolve(null),
  pickPathDialog: () => Promise.resolve(null),
  setWindowTitle: (text) => {
    document.title = text
  },
  onCloseRequested: () => Promise.resolve(() => {}),
}

/** A rejection value as the text shown to the user. */
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e
  if (e instanceof Error) return e.message
  if (e && typeof e === 'object' && 'message' in e) return String((e as { message: unknown }).message)
  return String(e)
}

/** The back end behind the editor window's bridge. */
export function desktopBackend(): Backend {
  return {
    isDesktop: true,
    call: <T,>(command: string, args: Record<string, unknown> = {}) => bridge.invoke<T>(command, args),
    listen: (event, handler, held) => bridge.listen(event as bridge.EventName, handler, held),
    openScriptDialog: () => bridge.openScriptDialog(),
    saveFileDialog: (defaultPath, kind) => bridge.saveFileDialog(defaultPath, kind),
    pickPathDialog: (folder) => bridge.pickPathDialog(folder),
    setWindowTitle: (text) => bridge.setWindowTitle(text),
    onCloseRequested: (ask) => bridge.onCloseRequested(ask),
  }
}

/** The back end of this page: the editor's inside its window, else none. */
export function pageBackend(): Backend {
  return bridge.isDesktop() ? desktopBackend() : noBridge
}
