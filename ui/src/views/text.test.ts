// @vitest-environment node
import { describe, expect, it } from 'vitest'
import {
  brixPath,
  cleanVarName,
  defaultExportPath,
  exportTargetPath,
  fileLabel,
  foldForSearch,
  parseNumberEntry,
  parseSettingNumber,
  pathForFormat,
  safeFileName,
  secondsText,
  shortFolder,
} from './text'

describe('number entry', () => {
  it.each([
    ['1,5', 1.5],
    ['{{n}}', '{{n}}'],
    ['abc', 'abc'],
    ['', ''],
    ['-3', -3],
    ['1,5,2', '1,5,2'],
    ['Infinity', 'Infinity'],
  ])('%s gives %s', (text, want) => {
    expect(parseNumberEntry(text)).toBe(want)
  })
})

describe('setting entry', () => {
  it.each([
    ['abc', 150, false, { value: 150 }],
    ['-5', 0, true, { value: 0 }],
    ['', 0, false, { value: 0 }],
    ['2,5', 10, false, { value: 2.5 }],
    ['300', 150, true, { value: 300 }],
  ])('%s (fallback %s) stores %o', (text, fallback, whole, want) => {
    expect(parseSettingNumber(text, fallback, whole)).toEqual(want)
  })

  it('refuses a fraction for a whole-number setting instead of storing what the loader refuses', () => {
    expect(parseSettingNumber('1,5', 150, true)).toEqual({ error: 'wholeNumber' })
    expect(parseSettingNumber('1.5', 0, true)).toEqual({ error: 'wholeNumber' })
  })
})

describe('file names and export paths', () => {
  it('proposes a safe file name', () => {
    expect(safeFileName('a/b:c') + '.brix').toBe('a_b_c.brix')
    expect(safeFileName('x<>|y')).toBe('x_y')
    expect(safeFileName('')).toBe('script')
    expect(brixPath('D:\\out.BRIX')).toBe('D:\\out.BRIX')
    expect(brixPath('D:\\out')).toBe('D:\\out.brix')
  })

  it('labels the document', () => {
    expect(fileLabel('C:\\a\\b\\run.brix', 'x', 'New script')).toBe('run.brix')
    expect(fileLabel('/tmp/y.brix', 'x', 'New script')).toBe('y.brix')
    expect(fileLabel('', 'Report', 'New script')).toBe('Report.brix')
    expect(fileLabel('', '', 'New script')).toBe('New script.brix')
  })

  it('shortens long folders', () => {
    expect(shortFolder('C:\\a\\x.brix')).toBe('C:\\a')
    const long = 'C:\\' + 'd'.repeat(60)
    const s = shortFolder(long + '\\x.brix')
    expect(s).toBe('…' + long.slice(long.length - 43))
    expect(s.length).toBe(44)
  })

  it('builds the default export path', () => {
    expect(defaultExportPath('Report', 'D:\\x\\old.brix')).toBe('D:\\x\\Report')
    expect(defaultExportPath('a:b', '')).toBe('a_b')
    expect(defaultExportPath('  ', '')).toBe('script')
    expect(defaultExportPath('***', '')).toBe('_')
    expect(defaultExportPath('', '')).toBe('script')
  })

  it('switches and completes the extension', () => {
    expect(pathForFormat('D:\\x\\Report.brix', 'exe')).toBe('D:\\x\\Report.exe')
    expect(pathForFormat('D:\\x\\Report.EXE', 'brix')).toBe('D:\\x\\Report.brix')
    expect(pathForFormat('out', 'exe')).toBe('out.exe')
    expect(exportTargetPath(' out ', 'brix')).toBe('out.brix')
    expect(exportTargetPath('out.exe', 'brix')).toBe('out.exe')
    expect(exportTargetPath('   ', 'exe')).toBe('')
  })
})

describe('small texts', () => {
  it('keeps letters, digits and _ in variable names', () => {
    expect(cleanVarName('my var!')).toBe('myvar')
    expect(cleanVarName('tên_biến 2')).toBe('tên_biến2')
    expect(cleanVarName('変数１')).toBe('変数１')
  })

  it('folds accents for search', () => {
    expect(foldForSearch('Gõ chữ')).toBe('go chu')
    expect(foldForSearch('Đường dẫn')).toBe('duong dan')
  })

  it('writes seconds with one decimal', () => {
    expect(secondsText(2345, ',')).toBe('2,3')
    expect(secondsText(1500, '.')).toBe('1.5')
    expect(secondsText(0, ',')).toBe('0,0')
  })
})
