import { readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { stepCatalog } from './catalog'
import { LANG_INDEX, message, messages, messageWith, localized } from './i18n'
import {
  addRecent,
  clearRecent,
  initPrefs,
  parseRecent,
  prefs,
  prefsHooks,
  removeRecent,
  setHelpSection,
  setLanguage,
  startLanguage,
  toggleTheme,
  type KeyValueStorage,
} from './prefs'
import { createEditorState, newDocument } from './document'
import { editor, initModel } from './store'

const here = dirname(fileURLToPath(import.meta.url))

class MemoryStorage implements KeyValueStorage {
  data = new Map<string, string>()
  getItem(k: string) {
    return this.data.get(k) ?? null
  }
  setItem(k: string, v: string) {
    this.data.set(k, v)
  }
}

class BrokenStorage implements KeyValueStorage {
  getItem(): string | null {
    throw new Error('SecurityError')
  }
  setItem(): void {
    throw new Error('QuotaExceededError')
  }
}

const saved = { ...prefsHooks }
let store: MemoryStorage
let browserLang = 'en-US'

beforeEach(() => {
  store = new MemoryStorage()
  browserLang = 'en-US'
  prefsHooks.storage = () => store
  prefsHooks.browserLanguage = () => browserLang
  document.documentElement.removeAttribute('data-theme')
})

afterEach(() => {
  Object.assign(prefsHooks, saved)
})

describe('the language rule', () => {
  it.each<[string | null, string, string]>([
    ['ja', 'vi-VN', 'ja'],
    ['en', 'ja', 'en'],
    ['fr', 'vi-VN', 'vi'],
    ['fr', 'de-DE', 'en'],
    [null, 'ja-JP', 'ja'],
    [null, 'VI', 'vi'],
    [null, '', 'en'],
    ['', 'zh-CN', 'en'],
  ])('stored %j, web view %j: %s', (stored, browser, want) => {
    expect(startLanguage(stored, browser)).toBe(want)
  })

  it('stores a chosen language and puts it on the page', () => {
    setLanguage('ja')
    expect(store.getItem('kolvane.lang')).toBe('ja')
    expect(document.documentElement.lang).toBe('ja')
    expect(message('run')).toBe('実行')
    expect(localized(stepCatalog[0].label)).toBe('アプリを起動')
    setLanguage('vi')
    expect(message('runOk')).toBe('Chạy xong')
  })
})

describe('starting with a failing storage', () => {
  it.each([
    ['no storage at all', () => undefined],
    ['a storage that throws', () => new BrokenStorage()],
  ])('with %s starts light, without recent files, and keeps working', (_, storage) => {
    prefsHooks.storage = storage
    browserLang = 'vi-VN'
    initPrefs()
    expect([prefs.lang, prefs.theme, prefs.recent, prefs.helpSection]).toEqual(['vi', 'light', [], ''])
    expect(document.documentElement.getAttribute('data-theme')).toBe('light')
    addRecent('C:\\a.brix')
    setLanguage('en')
    expect(toggleTheme()).toBe('dark')
    setHelpSection('loops')
    expect(prefs.recent).toEqual(['C:\\a.brix'])
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark')
  })
})

describe('theme', () => {
  it.each<[string | null, string]>([
    ['dark', 'dark'],
    ['light', 'light'],
    ['Dark', 'light'],
    [null, 'light'],
  ])('stored %j starts %s and is written back at start', (stored, want) => {
    if (stored !== null) store.setItem('kolvane.theme', stored)
    initPrefs()
    expect(prefs.theme).toBe(want)
    expect(document.documentElement.getAttribute('data-theme')).toBe(want)
    expect(store.getItem('kolvane.theme')).toBe(want)
  })

  it('switches both ways and stores each change', () => {
    initPrefs()
    expect(toggleTheme()).toBe('dark')
    expect(store.getItem('kolvane.theme')).toBe('dark')
    expect(toggleTheme()).toBe('light')
    expect(store.getItem('kolvane.theme')).toBe('light')
  })

  // the colours of each theme, as the style sheet must define them
  const table: [string, string, string][] = [
    ['--bg', '#F3F6F6', '#0D1413'],
    ['--surface', '#FFFFFF', '#131D1C'],
    ['--surface2', '#F1F6F5', '#182524'],
    ['--border', '#D3DEDC', '#2A3E3C'],
    ['--text', '#123B38', '#E3EFED'],
    ['--muted', '#4A5F5D', '#9BB1AE'],
    ['--primary', '#0F766E', '#2DD4BF'],
    ['--primary-hover', '#115E59', '#5EEAD4'],
    ['--primary-ink', '#FFFFFF', '#042F2E'],
    ['--primary-soft', '#E0F2EF', '#123A36'],
    ['--cta', '#C2410C', '#FB923C'],
    ['--cta-ink', '#FFFFFF', '#431407'],
    ['--ok', '#15803D', '#4ADE80'],
    ['--warn', '#B45309', '#FBBF24'],
    ['--err', '#B91C1C', '#F87171'],
    ['--err-soft', '#FEE2E2', '#3B1515'],
    ['--sel', '#DDF1EE', '#163F3A'],
    ['--code', '#0F4C47', '#99F6E4'],
    ['--chip', '#EAF1F0', '#1C2D2B'],
    ['--shadow', '0 12px 32px rgba(18, 59, 56, .18)', '0 12px 32px rgba(0, 0, 0, .5)'],
  ]

  it('defines every variable for both themes', () => {
    const css = readFileSync(join(here, 'theme.css'), 'utf8')
    const block = (selector: RegExp) => {
      const m = css.match(selector)
      expect(m).not.toBeNull()
      const vars = new Map<string, string>()
      for (const d of m![1].matchAll(/(--[\w-]+):\s*([^;]+);/g)) vars.set(d[1], d[2].trim())
      return vars
    }
    const light = block(/:root,\s*:root\[data-theme='light'\]\s*\{([^}]*)\}/)
    const dark = block(/:root\[data-theme='dark'\]\s*\{([^}]*)\}/)
    for (const [name, l, d] of table) {
      expect(light.get(name), name).toBe(l)
      expect(dark.get(name) ?? light.get(name), name).toBe(d)
    }
    expect(light.get('--font')).toBe(`'IBM Plex Sans', 'Segoe UI', system-ui, sans-serif`)
    expect(light.get('--mono')).toBe(`'JetBrains Mono', Consolas, ui-monospace, monospace`)
  })
})

describe('fonts', () => {
  it('bundles the weights with six subsets each, WOFF2 first and WOFF as fallback, from local files', () => {
    const css = readFileSync(join(here, 'fonts.css'), 'utf8')
    const imports = [...css.matchAll(/@import '([^']+)'/g)].map((m) => m[1])
    expect(imports).toEqual([
      '@fontsource/ibm-plex-sans/400.css',
      '@fontsource/ibm-plex-sans/500.css',
      '@fontsource/ibm-plex-sans/600.css',
      '@fontsource/jetbrains-mono/400.css',
      '@fontsource/jetbrains-mono/600.css',
    ])
    for (const file of imports) {
      const text = readFileSync(join(here, '../../node_modules', file), 'utf8')
      const faces = [...text.matchAll(/@font-face\s*\{([^}]*)\}/g)].map((m) => m[1])
      const subsets = faces.map((f) => f.match(/files\/[a-z-]+?-(cyrillic-ext|cyrillic|greek|vietnamese|latin-ext|latin)-\d+-normal/)?.[1])
      expect(subsets.sort(), file).toEqual(['cyrillic', 'cyrillic-ext', 'greek', 'latin', 'latin-ext', 'vietnamese'])
      for (const f of faces) {
        expect(f).toMatch(/src: url\(\.\/files\/[^)]+\.woff2\) format\('woff2'\), url\(\.\/files\/[^)]+\.woff\) format\('woff'\);/)
        expect(f).toMatch(/unicode-range:/)
        expect(f).not.toMatch(/https?:/)
      }
    }
  })
})

describe('recent files', () => {
  it.each<[string, string | null, string[]]>([
    ['absent', null, []],
    ['texts', '["C:\\\\a.brix","D:\\\\b.exe"]', ['C:\\a.brix', 'D:\\b.exe']],
    ['mixed entries', '["a", 1, null, "b", {"p": 1}]', ['a', 'b']],
    ['more than ten', JSON.stringify(Array.from({ length: 12 }, (_, i) => `f${i}`)), Array.from({ length: 10 }, (_, i) => `f${i}`)],
    ['not a list', '{"a": 1}', []],
    ['broken JSON', '["a"', []],
  ])('read from %s', (_, stored, want) => {
    expect(parseRecent(stored)).toEqual(want)
  })

  it('keeps one entry per file ignoring case, newest first, at most ten', () => {
    initPrefs()
    addRecent('c:\\a\\X.BRIX')
    addRecent('D:\\y.brix')
    addRecent('C:\\A\\x.brix')
    expect(prefs.recent).toEqual(['C:\\A\\x.brix', 'D:\\y.brix'])
    addRecent('')
    expect(prefs.recent).toHaveLength(2)
    for (let i = 1; i <= 9; i++) addRecent(`E:\\${i}.brix`)
    expect(prefs.recent).toHaveLength(10)
    expect(prefs.recent[0]).toBe('E:\\9.brix')
    // the 11th distinct file drops the oldest
    expect(prefs.recent[9]).toBe('C:\\A\\x.brix')
    expect(prefs.recent).not.toContain('D:\\y.brix')
    expect(JSON.parse(store.getItem('kolvane.recent')!)).toEqual(prefs.recent)
  })

  it('removes ignoring case and clears', () => {
    initPrefs()
    addRecent('C:\\a.brix')
    addRecent('C:\\b.brix')
    removeRecent('c:\\A.BRIX')
    expect(prefs.recent).toEqual(['C:\\b.brix'])
    clearRecent()
    expect(store.getItem('kolvane.recent')).toBe('[]')
  })

  it('remembers the help topic', () => {
    store.setItem('kolvane.helpSection', 'loops')
    initPrefs()
    expect(prefs.helpSection).toBe('loops')
    setHelpSection('files')
    expect(store.getItem('kolvane.helpSection')).toBe('files')
  })
})

describe('messages', () => {
  it('has 127 keys, each with a text in every language and the same placeholders', () => {
    const keys = Object.keys(messages)
    expect(keys).toHaveLength(127)
    const holes = (s: string) => (s.match(/\{\{?[\w.]+\}\}?/g) ?? []).sort()
    for (const k of keys) {
      const texts = messages[k as keyof typeof messages]
      expect(texts, k).toHaveLength(3)
      for (const t of texts) expect(t, k).not.toBe('')
      expect(holes(texts[0]), k).toEqual(holes(texts[2]))
      expect(holes(texts[1]), k).toEqual(holes(texts[2]))
    }
  })

  it.each([
    ['untitled', 'Kịch bản mới', '新しいシナリオ', 'New script'],
    ['runFailed', 'Lỗi ở bước', 'エラー: ステップ', 'Failed at step'],
    ['recorded', 'bước đã ghi', 'ステップを記録しました', 'steps recorded'],
    ['dontSave', 'Không lưu', '保存しない', "Don't save"],
  ] as const)('%s', (key, vi, ja, en) => {
    expect((['vi', 'ja', 'en'] as const).map((l) => message(key, l))).toEqual([vi, ja, en])
    expect(messages[key][LANG_INDEX.ja]).toBe(ja)
  })

  it('fills the name into the save question', () => {
    expect(messageWith('unsavedBody', { name: 'Invoices' }, 'ja')).toBe('シナリオ「Invoices」に未保存の変更があります。保存しますか？')
    expect(messageWith('unsavedBody', { name: 'a$&b' }, 'en')).toBe('The script "a$&b" has unsaved changes. Save them before continuing?')
    expect(messageWith('varsHelp', { name: 'x' }, 'en')).toContain('{{name}}')
  })

  it('names a new document in the current language', () => {
    setLanguage('vi')
    const st = createEditorState()
    newDocument(st, message('untitled'))
    expect(st.script.name).toBe('Kịch bản mới')
    browserLang = 'ja-JP'
    store = new MemoryStorage()
    initModel()
    expect(editor.script.name).toBe('新しいシナリオ')
  })
})
