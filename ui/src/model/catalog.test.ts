// @vitest-environment node
import { readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'
import {
  catalogEntry,
  defaultParams,
  missingFields,
  outputVariable,
  shortText,
  shownParam,
  stepCatalog,
  stepCategories,
  stepSummary,
  type LocalizedText,
} from './catalog'

interface RunnerEntry {
  type: string
  cat: string
  block?: string
  params?: string[]
}

const runnerCatalog = JSON.parse(
  readFileSync(join(dirname(fileURLToPath(import.meta.url)), '../../../core/script/step-types.json'), 'utf8'),
) as RunnerEntry[]

/** Count loops and the rounds the runner's own test finds them to run. */
const loopCounts = JSON.parse(
  readFileSync(join(dirname(fileURLToPath(import.meta.url)), '../../../core/engine/testdata/loop_counts.json'), 'utf8'),
) as { params: Record<string, unknown>; rounds: number }[]

describe('a count loop shows the rounds the runner runs', () => {
  const countField = catalogEntry('loop')!.fields.find((f) => f.key === 'count')!

  it.each(loopCounts)('$params: $rounds', ({ params, rounds }) => {
    expect(stepSummary('loop', params)).toBe(`${rounds}×`)
    expect(shownParam(countField, params)).toBe(rounds)
  })

  it('a new loop whose count is cleared is one of those loops', () => {
    const params = defaultParams('loop')
    expect(stepSummary('loop', params)).toBe('3×')
    // an emptied field removes the member
    delete params.count
    expect(loopCounts.map((c) => c.params)).toContainEqual(params)
  })
})

describe('the catalog against the runner', () => {
  it('names the same types in the same order, with the same category and block kind', () => {
    expect(stepCatalog.map((e) => e.type)).toEqual(runnerCatalog.map((e) => e.type))
    expect(stepCatalog.map((e) => [e.cat, e.block ?? null])).toEqual(
      runnerCatalog.map((e) => [e.cat, e.block ?? null]),
    )
  })

  it('has the parameter names of every runner entry that lists them', () => {
    for (const r of runnerCatalog) {
      if (!r.params) continue
      expect(catalogEntry(r.type)!.fields.map((f) => f.key).sort(), r.type).toEqual([...r.params].sort())
    }
  })

  it('groups the 42 types into the five palette categories', () => {
    expect(stepCatalog).toHaveLength(42)
    expect(stepCategories.map((c) => c.id)).toEqual(['app', 'ui', 'web', 'system', 'flow'])
    for (const e of stepCatalog) expect(stepCategories.some((c) => c.id === e.cat), e.type).toBe(true)
  })

  it('marks exactly the steps that wait for a window, element or page element', () => {
    expect(stepCatalog.filter((e) => e.waits).map((e) => e.type)).toEqual([
      'launch', 'window.focus', 'window.wait', 'window.close', 'window.state', 'window.move',
      'ui.click', 'ui.type', 'ui.wait', 'ui.read',
      'browser.navigate', 'browser.click', 'browser.type', 'browser.wait', 'browser.read',
    ])
  })
})

describe('texts in three languages', () => {
  const texts: [string, LocalizedText][] = []
  for (const c of stepCategories) texts.push([`category ${c.id}`, c.label])
  for (const e of stepCatalog) {
    texts.push([e.type, e.label])
    for (const f of e.fields) {
      texts.push([`${e.type}.${f.key}`, f.label])
      if (f.hint) texts.push([`${e.type}.${f.key} hint`, f.hint])
      for (const o of f.options ?? []) texts.push([`${e.type}.${f.key}=${o.value}`, o.label])
    }
  }

  it('gives every label, option and hint a text in each language, with the same placeholders', () => {
    for (const [where, text] of texts) {
      for (const lang of ['vi', 'ja', 'en'] as const) expect(text[lang], `${where} ${lang}`).not.toBe('')
      const holes = (s: string) => (s.match(/\{\{[^}]*\}\}/g) ?? []).sort()
      expect(holes(text.vi), where).toEqual(holes(text.en))
      expect(holes(text.ja), where).toEqual(holes(text.en))
    }
  })

  it.each([
    ['ui.click', 'Nhấp chuột', 'クリック', 'Click'],
    ['loop', 'Vòng lặp', '繰り返し', 'Loop'],
    ['run', 'Chạy kịch bản khác', '別のシナリオを実行', 'Run another script'],
  ])('labels %s', (type, vi, ja, en) => {
    expect(catalogEntry(type)!.label).toEqual({ vi, ja, en })
  })

  it('writes the file.copy destination label with its backslash', () => {
    expect(catalogEntry('file.copy')!.fields[1].label.en).toBe('To (file, or folder\\)')
    expect(catalogEntry('file.move')!.fields.map((f) => f.key)).toEqual(['from', 'to', 'overwrite'])
  })
})

describe('defaultParams', () => {
  it.each([
    ['loop', { mode: 'count', count: 3 }],
    ['browser.close', { all: true }],
    ['ui.click', { button: 'left', mods: '', mode: 'mouse' }],
    ['window.wait', { state: 'appear' }],
    ['window.state', { state: 'maximize' }],
    ['window.move', { x: 0, y: 0, width: 0, height: 0 }],
    ['mouse.scroll', { amount: -3 }],
    ['browser.type', { clear: true, submit: false }],
    ['browser.read', { prop: 'text' }],
    ['shell.run', { shell: 'cmd', failOnError: true, show: false, wait: true }],
    ['launch', { wait: true }],
    ['wait', { seconds: 1 }],
    ['set', { expr: false }],
    ['if', {}],
    ['open', {}],
    ['no.such.type', {}],
  ])('%s', (type, want) => {
    const got = defaultParams(type)
    expect(got).toEqual(want)
    // members in field order
    expect(Object.keys(got)).toEqual(Object.keys(want))
  })

  it('gives a fresh object every time', () => {
    const a = defaultParams('loop')
    a.count = 99
    expect(defaultParams('loop').count).toBe(3)
  })
})

describe('stepSummary', () => {
  const long = 'a'.repeat(100)
  it.each<[string, Record<string, unknown>, string]>([
    ['launch', { path: 'notepad.exe' }, 'notepad.exe'],
    ['shell.run', { command: long }, 'a'.repeat(47) + '…'],
    ['shell.run', { command: 'echo  one\r\n\techo two ' }, 'echo one echo two'],
    ['ui.type', { text: 'hello\nworld' }, '"hello world"'],
    ['ui.type', { text: '' }, ''],
    ['message', { text: 'x'.repeat(41) }, `"${'x'.repeat(39)}…"`],
    ['window.focus', { window: { process: 'notepad.exe', title: 'Untitled*' } }, 'notepad.exe · "Untitled*"'],
    ['window.close', { window: { class: 'Notepad' } }, '[Notepad]'],
    ['window.close', {}, ''],
    ['ui.click', { target: { path: [{ type: 'Window' }, { type: 'Button', name: 'OK', aid: 'b1' }] } }, 'Button "OK"'],
    ['ui.click', { target: { path: [{ type: '', aid: 'b1' }] } }, 'Element #b1'],
    ['ui.read', { target: { path: [{ type: 'Edit' }] } }, 'Edit'],
    ['ui.wait', { target: { window: { title: 'Calc' }, point: { x: 10, y: 20 } } }, '10, 20 · "Calc"'],
    ['ui.click', { target: { window: { process: 'calc.exe' } } }, 'calc.exe'],
    ['ui.keys', { keys: 'Ctrl+S' }, 'Ctrl+S'],
    ['mouse.move', { y: 5 }, '0, 5'],
    ['mouse.scroll', {}, '-3'],
    ['browser.open', { url: 'https://example.com' }, 'https://example.com'],
    ['browser.read', { selector: '#total' }, '#total'],
    ['browser.eval', { script: 'y'.repeat(50) }, 'y'.repeat(39) + '…'],
    ['file.copy', { from: 'C:\\' + 'f'.repeat(40), to: 'D:\\out\\' }, 'C:\\' + 'f'.repeat(24) + '… → D:\\out\\'],
    ['file.delete', { path: 'C:\\tmp\\*.log' }, 'C:\\tmp\\*.log'],
    ['wait', {}, '1 s'],
    ['wait', { seconds: 2.5 }, '2.5 s'],
    ['set', { var: 'n', value: 'count + 1' }, 'n = count + 1'],
    ['set', { value: 'x' }, ''],
    ['if', { cond: 'n > 0' }, 'n > 0'],
    ['loop', {}, '1×'],
    ['loop', { mode: 'count', count: 7 }, '7×'],
    ['loop', { mode: 'files', pattern: 'D:\\*.xlsx' }, 'D:\\*.xlsx'],
    ['loop', { mode: 'lines', text: 'a\nb\nc' }, 'a b c'],
    ['loop', { mode: 'while', cond: 'more' }, 'more'],
    ['ask', { prompt: 'Name?' }, 'Name?'],
    ['break', {}, ''],
    ['no.such.type', { path: 'x' }, ''],
  ])('%s %j', (type, params, want) => {
    expect(stepSummary(type, params)).toBe(want)
  })

  it('counts characters, not UTF-16 units, when cutting', () => {
    expect(shortText('😀'.repeat(10), 5)).toBe('😀😀😀😀…')
  })

  // The whole text collapsed, then cut: what the summary reads as, however little of it is read.
  const collapsedThenCut = (s: string, max: number) => {
    const all = Array.from(s.replace(/\s+/g, ' ').trim())
    return all.length <= max ? all.join('') : all.slice(0, max - 1).join('') + '…'
  }
  it.each([
    '', ' ', '\t\n \u00a0', 'abc', '  abc  ', 'a \t\r\n b', 'abcd ', ' abcd', 'abcde', 'ab  cd  ',
    'a\u2003b\u3000c', '😀 😀😀  😀', '\ud800x y', 'x'.repeat(7) + '   ',
  ])('collapses and cuts %j as the whole text would', (text) => {
    for (const max of [1, 3, 4, 5, 6, 48]) expect(shortText(text, max)).toBe(collapsedThenCut(text, max))
  })

  it('shows a value of a hundred million characters by its start', () => {
    const huge = ' \n' + 'x'.repeat(100_000_000)
    expect(stepSummary('set', { var: 'v', value: huge })).toBe(`v = ${'x'.repeat(35)}…`)
  })
})

describe('outputVariable', () => {
  it.each<[string, Record<string, unknown>, string]>([
    ['ui.read', { var: 'total' }, 'total'],
    ['shell.run', {}, ''],
    ['set', { var: 'n' }, ''],
    ['loop', { mode: 'while', var: 'item' }, ''],
    ['loop', { mode: 'files', var: 'f' }, 'f'],
  ])('%s %j', (type, params, want) => {
    expect(outputVariable(type, params)).toBe(want)
  })
})

describe('missingFields', () => {
  it.each<[string, Record<string, unknown>, string[]]>([
    ['no.such.type', {}, ['unknown']],
    ['launch', {}, ['path']],
    ['launch', { path: '   ' }, ['path']],
    ['launch', { path: 'notepad.exe' }, []],
    ['ui.click', {}, ['target']],
    // a window class alone does not make a target
    ['ui.click', { target: { window: { class: 'Notepad' } } }, ['target']],
    ['ui.click', { target: { window: { process: 'notepad.exe' } } }, []],
    ['ui.click', { target: { path: [{ type: 'Button' }] } }, []],
    ['ui.click', { target: { point: { x: 1, y: 2 } } }, []],
    ['ui.type', { text: 'x' }, []],
    ['window.focus', {}, ['window']],
    ['window.focus', { window: { class: 'Notepad' } }, []],
    ['file.copy', { from: null, to: '' }, ['from', 'to']],
    ['ui.read', { target: { window: { title: 'A' } } }, ['var']],
    ['browser.eval', { script: '1' }, []],
    ['set', {}, ['var']],
    ['if', { cond: 'x' }, []],
    // hidden fields do not count
    ['loop', { mode: 'lines', cond: '' }, []],
    ['loop', { mode: 'while' }, []],
    ['mouse.move', {}, []],
    ['screenshot', {}, ['path']],
  ])('%s %j', (type, params, want) => {
    expect(missingFields(type, params)).toEqual(want)
  })
})
