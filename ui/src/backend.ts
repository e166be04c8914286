// The interface's way to the editor's back end: its commands, its four events and the native
// file dialogs. Outside the editor window every command fails with "desktop-only".

export type Unlisten = () => void

export interface Backend {
  /** True inside the editor window. */
  readonly isDesktop: boolean
  /** One back-end command; rejects with the back end's message text. */
  call<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>
  /** Subscribes to one back-end event; the handler receives the payload. */
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>
  openScriptDialog(): Promise<string | null>
  saveFileDialog(defaultPath: string, kind: string): Promise<string | null>
  pickPathDialog(folder: boolean): Promise<string | null>
  setWindowTitle(text: string): void
  /** Lets the back end ask before the window closes; the window closes when the answer is true. */
  onCloseRequested(ask: () => Promise<boolean>): Promise<Unlisten>
}

export const desktopOnly = 'desktop-only'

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

interface WindowBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>
  onCloseRequested(handler: () => boolean | Promise<boolean>): Promise<() => void>
}

const saveFilters: Record<string, { name: string; extensions: string[] }> = {
  brix: { name: 'Kolvane script', extensions: ['brix'] },
  exe: { name: 'Windows app', extensions: ['exe'] },
  png: { name: 'PNG', extensions: ['png'] },
}

/** The back end behind the bridge object that the editor window puts on the page. */
export function windowBackend(b: WindowBridge): Backend {
  const dialog = (kind: 'open' | 'save', args: Record<string, unknown>) =>
    b.invoke(`host:${kind}_dialog`, args).then((p) => (typeof p === 'string' && p !== '' ? p : null))
  return {
    isDesktop: true,
    call: <T,>(command: string, args: Record<string, unknown> = {}) => b.invoke(command, args) as Promise<T>,
    listen: (event, handler) => b.listen(event, handler),
    openScriptDialog: () => dialog('open', { filters: [{ name: 'Kolvane', extensions: ['brix', 'exe'] }] }),
    saveFileDialog: (defaultPath, kind) => dialog('save', { defaultPath, filters: saveFilters[kind] ? [saveFilters[kind]] : [] }),
    pickPathDialog: (folder) => dialog('open', { directory: folder, filters: [] }),
    setWindowTitle: (text) => {
      document.title = text
    },
    onCloseRequested: (ask) => b.onCloseRequested(ask),
  }
}

/** The back end of this page: the editor's when its bridge object is present, else none. */
export function pageBackend(): Backend {
  const b = (window as unknown as { __KOLVANE__?: WindowBridge }).__KOLVANE__
  return b ? windowBackend(b) : noBridge
}
