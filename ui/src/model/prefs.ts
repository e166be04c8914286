// The four preferences kept in the web view's local storage: language,
// theme, recent files and the last help topic. Storage may be missing or
// refuse access (a locked-down profile); a failed read gives the default and
// a failed write is ignored, so the interface always starts and works.

import { reactive } from 'vue'
import type { Lang } from './catalog'

export const STORAGE_KEYS = {
  lang: 'kolvane.lang',
  theme: 'kolvane.theme',
  recent: 'kolvane.recent',
  helpSection: 'kolvane.helpSection',
} as const

export const RECENT_LIMIT = 10
export const LANGS: readonly Lang[] = ['vi', 'ja', 'en']

export type Theme = 'light' | 'dark'

export interface KeyValueStorage {
  getItem(key: string): string | null
  setItem(key: string, value: string): void
}

/** The edges the preferences reach out to; tests swap them. */
export const prefsHooks: {
  storage: () => KeyValueStorage | undefined
  /** The web view's language, such as "vi-VN". */
  browserLanguage: () => string
  root: () => HTMLElement | undefined
} = {
  storage: () => (typeof window !== 'undefined' ? window.localStorage : undefined),
  browserLanguage: () => (typeof navigator !== 'undefined' ? navigator.language ?? '' : ''),
  root: () => (typeof document !== 'undefined' ? document.documentElement : undefined),
}

export function readPref(key: string): string | null {
  try {
    return prefsHooks.storage()?.getItem(key) ?? null
  } catch {
    return null
  }
}

export function writePref(key: string, value: string): void {
  try {
    prefsHooks.storage()?.setItem(key, value)
  } catch {
    // a full or locked storage only loses the preference
  }
}

function isLang(v: unknown): v is Lang {
  return v === 'vi' || v === 'ja' || v === 'en'
}

/** The stored language when valid, else the web view's when it is Vietnamese or Japanese, else English. */
export function startLanguage(stored: string | null, browserLanguage: string): Lang {
  if (isLang(stored)) return stored
  const two = (browserLanguage || 'en').slice(0, 2).toLowerCase()
  return two === 'vi' || two === 'ja' ? two : 'en'
}

export function startTheme(stored: string | null): Theme {
  return stored === 'dark' ? 'dark' : 'light'
}

/** The stored recent list: its text entries, at most the first 10; anything else gives none. */
export function parseRecent(stored: string | null): string[] {
  let v: unknown
  try {
    v = JSON.parse(stored ?? '[]')
  } catch {
    return []
  }
  if (!Array.isArray(v)) return []
  return v.filter((e): e is string => typeof e === 'string').slice(0, RECENT_LIMIT)
}

export interface Prefs {
  lang: Lang
  theme: Theme
  recent: string[]
  /** The help topic shown last; empty for the first topic. */
  helpSection: string
}

/** The interface's preferences; every view reads them from here. */
export const prefs: Prefs = reactive({
  lang: 'en',
  theme: 'light',
  recent: [],
  helpSection: '',
})

function applyLangAttribute(lang: Lang): void {
  const root = prefsHooks.root()
  if (root) root.lang = lang
}

function applyThemeAttribute(theme: Theme): void {
  const root = prefsHooks.root()
  if (root) root.setAttribute('data-theme', theme)
}

/** Reads every preference at start and puts language and theme on the page. */
export function initPrefs(): void {
  prefs.lang = startLanguage(readPref(STORAGE_KEYS.lang), prefsHooks.browserLanguage())
  prefs.theme = startTheme(readPref(STORAGE_KEYS.theme))
  prefs.recent = parseRecent(readPref(STORAGE_KEYS.recent))
  prefs.helpSection = readPref(STORAGE_KEYS.helpSection) ?? ''
  applyLangAttribute(prefs.lang)
  setTheme(prefs.theme)
}

export function setLanguage(code: Lang): void {
  if (!isLang(code)) return
  prefs.lang = code
  writePref(STORAGE_KEYS.lang, code)
  applyLangAttribute(code)
}

export function setTheme(theme: Theme): void {
  prefs.theme = theme
  applyThemeAttribute(theme)
  writePref(STORAGE_KEYS.theme, theme)
}

export function toggleTheme(): Theme {
  setTheme(prefs.theme === 'dark' ? 'light' : 'dark')
  return prefs.theme
}

function sameFile(a: string, b: string): boolean {
  return a.toLowerCase() === b.toLowerCase()
}

function storeRecent(): void {
  writePref(STORAGE_KEYS.recent, JSON.stringify(prefs.recent))
}

export function addRecent(path: string): void {
  if (!path) return
  prefs.recent = [path, ...prefs.recent.filter((p) => !sameFile(p, path))].slice(0, RECENT_LIMIT)
  storeRecent()
}

export function removeRecent(path: string): void {
  prefs.recent = prefs.recent.filter((p) => !sameFile(p, path))
  storeRecent()
}

export function clearRecent(): void {
  prefs.recent = []
  storeRecent()
}

export function setHelpSection(id: string): void {
  prefs.helpSection = id
  writePref(STORAGE_KEYS.helpSection, id)
}
