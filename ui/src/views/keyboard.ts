// The main window's one key handler: each key press becomes at most one command of the key map,
// and every key that a shortcut uses has its default suppressed.

import { onBeforeUnmount, onMounted } from 'vue'
import { alwaysSuppressed, isTypingTarget, keyCommand, type KeyCommand, type KeyContext, type KeyPress } from './keymap'

export type KeyCommands = Record<KeyCommand, () => void>

/** Reads a key event as the key map sees it. */
export function keyPress(e: KeyboardEvent): KeyPress {
  return { key: e.key, ctrlKey: e.ctrlKey, metaKey: e.metaKey, shiftKey: e.shiftKey, altKey: e.altKey, inField: isTypingTarget(e.target) }
}

/** Handles one key event: runs its command, if any, with the context of the moment. */
export function handleKey(e: KeyboardEvent, context: KeyContext, commands: KeyCommands): KeyCommand | null {
  const k = keyPress(e)
  const cmd = keyCommand(k, context)
  if (cmd || alwaysSuppressed(k)) e.preventDefault()
  if (cmd) commands[cmd]()
  return cmd
}

/** Listens for key presses on the window while the calling component is mounted. */
export function useKeyboard(context: () => KeyContext, commands: KeyCommands) {
  const onKey = (e: KeyboardEvent) => void handleKey(e, context(), commands)
  onMounted(() => window.addEventListener('keydown', onKey))
  onBeforeUnmount(() => window.removeEventListener('keydown', onKey))
  return { onKey }
}
