import { describe, expect, it } from 'vitest'
import type { KeyContext } from './keymap'
import { handleKey, type KeyCommands } from './keyboard'

const idle: KeyContext = { blocking: false, helpOpen: false, editDialogOpen: false, runActive: false, paused: false }

function commands(ran: string[]): KeyCommands {
  return new Proxy({} as KeyCommands, { get: (_, name) => () => ran.push(String(name)) })
}

function key(init: KeyboardEventInit, target?: Element): KeyboardEvent {
  const e = new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true })
  if (target) Object.defineProperty(e, 'target', { value: target })
  return e
}

describe('the window key handler', () => {
  it.each<[string, KeyboardEventInit, Element | undefined, KeyContext, string[], boolean]>([
    ['Ctrl+S saves from a field', { key: 's', ctrlKey: true }, document.createElement('input'), idle, ['save'], true],
    ['Ctrl+Z in a field is the field’s own', { key: 'z', ctrlKey: true }, document.createElement('textarea'), idle, [], false],
    ['Delete on the list deletes', { key: 'Delete' }, document.body, idle, ['delete'], true],
    ['F5 with the question open only keeps the page', { key: 'F5' }, undefined, { ...idle, blocking: true }, [], true],
    ['a plain letter goes on', { key: 'a' }, document.body, idle, [], false],
  ])('%s', (_, init, target, context, want, prevented) => {
    const ran: string[] = []
    const e = key(init, target)
    handleKey(e, context, commands(ran))
    expect(ran).toEqual(want)
    expect(e.defaultPrevented).toBe(prevented)
  })
})
