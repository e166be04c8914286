// The main window's two floating menus: the step menu of a right-click on a row and the
// recent-files menu of the top bar. One menu is open at a time.

import { ref } from 'vue'
import type { MenuEntry } from '../components/ContextMenu.vue'
import { isTypingTarget } from './keymap'
import { baseName, shortFolder } from './text'
import * as m from './model'

export interface OpenMenu {
  x: number
  y: number
  items: MenuEntry[]
  kind: 'step' | 'recent'
}

/** What the step menu's items do beyond the editing commands. */
export interface StepMenuHost {
  /** A dialog or the save-changes question is open: no step menu. */
  blocked: () => boolean
  runFromHere: () => void
  tryStep: (id: string) => void
  toggleBreakpoint: (id: string) => void
  paste: () => void
}

export function useMenus() {
  const t = m.message
  const menu = ref<OpenMenu | null>(null)

  function openRecentMenu(e: MouseEvent, openRecent: (path: string) => void) {
    const r = (e.currentTarget as HTMLElement).getBoundingClientRect()
    const list = m.recentFiles.list()
    const items: MenuEntry[] = list.length
      ? [
          ...list.map((p) => ({ label: baseName(p), kbd: shortFolder(p), title: p, icon: 'file', action: () => openRecent(p) })),
          'separator' as const,
          { label: t('recentClear'), icon: 'trash', action: () => m.recentFiles.clear() },
        ]
      : [{ label: t('recentEmpty'), disabled: true, action: () => {} }]
    menu.value = { x: r.left, y: r.bottom + 4, items, kind: 'recent' }
  }

  function openStepMenu(e: MouseEvent, host: StepMenuHost) {
    const target = e.target as HTMLElement | null
    const editable = isTypingTarget(target)
    const row = target?.closest?.('[data-id]') as HTMLElement | null
    if (!editable) e.preventDefault()
    if (!row || host.blocked()) return
    const id = row.dataset.id!
    m.prepareStepMenu(id)
    const cur = m.currentStep()
    const actions: Record<string, () => void> = {
      toggleEnabled: () => m.toggleEnabled(),
      runFromHere: host.runFromHere,
      tryStep: () => cur && host.tryStep(cur.id),
      breakpoint: () => cur && host.toggleBreakpoint(cur.id),
      cut: () => void m.cutSelection(),
      copy: () => void m.copySelection(),
      paste: host.paste,
      duplicate: () => m.duplicateSelection(),
      delete: () => m.deleteSelection(),
    }
    const items: MenuEntry[] = m.stepMenuItems().map((it) =>
      it.separator
        ? 'separator'
        : {
            label: t(it.label) + (it.count ? ` (${it.count})` : ''),
            icon: it.glyph === 'none' ? undefined : it.glyph,
            kbd: it.shortcut || undefined,
            disabled: it.disabled,
            danger: it.danger,
            action: actions[it.action],
          },
    )
    menu.value = { x: e.clientX, y: e.clientY, items, kind: 'step' }
  }

  return { menu, openRecentMenu, openStepMenu }
}
