// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { keyCommand, type KeyContext, type KeyPress } from './keymap'

const idle: KeyContext = { blocking: false, helpOpen: false, editDialogOpen: false, runActive: false, paused: false }
const running: KeyContext = { ...idle, runActive: true }
const paused: KeyContext = { ...idle, runActive: true, paused: true }

function press(key: string, mods: Partial<KeyPress> = {}): KeyPress {
  return { key, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, inField: false, ...mods }
}

describe('key map', () => {
  it('F5 and Shift+F5 in every run state; Shift is looked at first', () => {
    expect(keyCommand(press('F5'), idle)).toBe('run')
    expect(keyCommand(press('F5', { shiftKey: true }), idle)).toBe('run')
    expect(keyCommand(press('F5'), running)).toBe('run')
    expect(keyCommand(press('F5', { shiftKey: true }), running)).toBe('stop')
    expect(keyCommand(press('F5'), paused)).toBe('resume')
    expect(keyCommand(press('F5', { shiftKey: true }), paused)).toBe('stop')
  })

  it('F10 only while paused', () => {
    expect(keyCommand(press('F10'), paused)).toBe('nextStep')
    expect(keyCommand(press('F10'), running)).toBeNull()
  })

  it('with the help open only F1 acts; with a menu or the question open nothing does', () => {
    const help = { ...idle, helpOpen: true }
    expect(keyCommand(press('F1'), help)).toBe('help')
    expect(keyCommand(press('F5'), help)).toBeNull()
    expect(keyCommand(press('s', { ctrlKey: true }), help)).toBeNull()
    const blocked = { ...idle, blocking: true }
    expect(keyCommand(press('F1'), blocked)).toBeNull()
    expect(keyCommand(press('Delete'), blocked)).toBeNull()
  })

  it('file shortcuts and search act also in fields; letters in any case; Meta counts as Ctrl', () => {
    const field = { inField: true }
    expect(keyCommand(press('s', { ctrlKey: true, ...field }), idle)).toBe('save')
    expect(keyCommand(press('S', { ctrlKey: true, shiftKey: true, ...field }), idle)).toBe('saveAs')
    expect(keyCommand(press('O', { metaKey: true, ...field }), idle)).toBe('open')
    expect(keyCommand(press('n', { ctrlKey: true, ...field }), idle)).toBe('new')
    expect(keyCommand(press('k', { ctrlKey: true, ...field }), { ...idle, editDialogOpen: true })).toBe('search')
  })

  it('editing shortcuts stay out of fields and the export and settings dialogs', () => {
    expect(keyCommand(press('z', { ctrlKey: true, inField: true }), idle)).toBeNull()
    expect(keyCommand(press('Delete', { inField: true }), idle)).toBeNull()
    expect(keyCommand(press(' ', { inField: true }), idle)).toBeNull()
    expect(keyCommand(press('c', { ctrlKey: true }), { ...idle, editDialogOpen: true })).toBeNull()
  })

  it.each([
    [press('z', { ctrlKey: true }), 'undo'],
    [press('Z', { ctrlKey: true, shiftKey: true }), 'redo'],
    [press('y', { ctrlKey: true }), 'redo'],
    [press('c', { ctrlKey: true }), 'copy'],
    [press('x', { ctrlKey: true }), 'cut'],
    [press('v', { ctrlKey: true }), 'paste'],
    [press('d', { ctrlKey: true }), 'duplicate'],
    [press('a', { ctrlKey: true }), 'selectAll'],
    [press('Delete'), 'delete'],
    [press('F9'), 'breakpoint'],
    [press('ArrowUp', { altKey: true }), 'moveUp'],
    [press('ArrowDown', { altKey: true }), 'moveDown'],
    [press('ArrowUp'), 'selectUp'],
    [press('ArrowDown', { shiftKey: true }), 'extendDown'],
    [press(' '), 'toggleEnabled'],
    [press('Escape'), 'clearSelection'],
    [press('q', { ctrlKey: true }), null],
    [press('a'), null],
  ])('%o gives %s', (k, want) => {
    expect(keyCommand(k, idle)).toBe(want)
  })
})

describe('suppressed defaults', () => {
  it('keeps F5 from reloading the page even while the help or a question is open', async () => {
    const { alwaysSuppressed } = await import('./keymap')
    expect(alwaysSuppressed(press('F5'))).toBe(true)
    expect(alwaysSuppressed(press('s', { ctrlKey: true }))).toBe(true)
    expect(alwaysSuppressed(press('z', { ctrlKey: true }))).toBe(false)
    expect(alwaysSuppressed(press('a'))).toBe(false)
  })
})
