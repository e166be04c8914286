// The editor's keyboard shortcuts as one decision: which command a key press means, given what is
// open and where the key comes from. The window's handler suppresses the default of every key that
// gets a command here, so a shortcut wins over the browser's own.

export type KeyCommand =
  | 'help'
  | 'resume'
  | 'stop'
  | 'run'
  | 'nextStep'
  | 'save'
  | 'saveAs'
  | 'open'
  | 'new'
  | 'search'
  | 'undo'
  | 'redo'
  | 'copy'
  | 'cut'
  | 'paste'
  | 'duplicate'
  | 'selectAll'
  | 'delete'
  | 'breakpoint'
  | 'moveUp'
  | 'moveDown'
  | 'selectUp'
  | 'selectDown'
  | 'extendUp'
  | 'extendDown'
  | 'toggleEnabled'
  | 'clearSelection'

export interface KeyPress {
  key: string
  ctrlKey: boolean
  metaKey: boolean
  shiftKey: boolean
  altKey: boolean
  /** The key comes from an input, text area, drop-down or editable element. */
  inField: boolean
}

export interface KeyContext {
  /** The save-changes question, the step menu or the recent-files menu is open, or a file dialog waits. */
  blocking: boolean
  helpOpen: boolean
  /** The export or the settings dialog is open. */
  editDialogOpen: boolean
  runActive: boolean
  paused: boolean
}

export function keyCommand(k: KeyPress, ctx: KeyContext): KeyCommand | null {
  if (ctx.blocking) return null
  const key = k.key
  if (key === 'F1') return 'help'
  if (ctx.helpOpen) return null
  const ctrl = k.ctrlKey || k.metaKey
  if (key === 'F5') {
    // Shift first: Shift+F5 is Stop also while the run waits at a step.
    if (k.shiftKey && ctx.runActive) return 'stop'
    if (ctx.runActive && ctx.paused) return 'resume'
    // Starting does nothing while a run or a recording is active.
    return 'run'
  }
  if (key === 'F10') return ctx.runActive && ctx.paused ? 'nextStep' : null
  const letter = key.length === 1 ? key.toLowerCase() : ''
  if (ctrl && letter === 's') return k.shiftKey ? 'saveAs' : 'save'
  if (ctrl && letter === 'o') return 'open'
  if (ctrl && letter === 'n') return 'new'
  if (ctrl && letter === 'k') return 'search'
  if (k.inField || ctx.editDialogOpen) return null
  if (ctrl) {
    switch (letter) {
      case 'z':
        return k.shiftKey ? 'redo' : 'undo'
      case 'y':
        return 'redo'
      case 'c':
        return 'copy'
      case 'x':
        return 'cut'
      case 'v':
        return 'paste'
      case 'd':
        return 'duplicate'
      case 'a':
        return 'selectAll'
    }
    return null
  }
  if (key === 'Delete') return 'delete'
  if (key === 'F9') return 'breakpoint'
  if (k.altKey && key === 'ArrowUp') return 'moveUp'
  if (k.altKey && key === 'ArrowDown') return 'moveDown'
  if (key === 'ArrowUp') return k.shiftKey ? 'extendUp' : 'selectUp'
  if (key === 'ArrowDown') return k.shiftKey ? 'extendDown' : 'selectDown'
  if (key === ' ' || key === 'Spacebar') return 'toggleEnabled'
  if (key === 'Escape') return 'clearSelection'
  return null
}

/** Whether a key event comes from a place where the user types. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!target || !(target instanceof Element)) return false
  const tag = target.tagName
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true
  return (target as HTMLElement).isContentEditable === true
}

/**
 * Keys whose browser default is always suppressed, also when they do nothing at the moment: in the
 * editor window F5 would reload the page and lose the document, and Ctrl+S, O, N and K would open
 * the browser's own dialogs, windows or search.
 */
export function alwaysSuppressed(k: KeyPress): boolean {
  if (k.key === 'F1' || k.key === 'F5' || k.key === 'F10') return true
  const letter = k.key.length === 1 ? k.key.toLowerCase() : ''
  return (k.ctrlKey || k.metaKey) && (letter === 's' || letter === 'o' || letter === 'n' || letter === 'k')
}
