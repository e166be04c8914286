// Small text rules shared by the views: number entry, file names, search folding, durations.

/** Seconds with one decimal from milliseconds, with the given decimal mark. */
export function secondsText(ms: number, mark: ',' | '.'): string {
  const text = (Math.round(ms / 100) / 10).toFixed(1)
  return mark === '.' ? text : text.replace('.', ',')
}

/**
 * A number field's entry: empty stays empty (the parameter is removed), a template stays text,
 * otherwise a finite number (a comma read as a decimal point) is stored as a number and anything
 * else as the text typed.
 */
export function parseNumberEntry(text: string): string | number {
  if (text === '') return ''
  if (text.includes('{{')) return text
  const n = readNumber(text)
  return n !== null ? n : text
}

/** Reads a text as a number the way people type it: the first comma is a decimal point. */
export function readNumber(text: string): number | null {
  const t = text.replace(',', '.').trim()
  if (t === '') return null
  const n = Number(t)
  return Number.isFinite(n) ? n : null
}

export type SettingEntry = { value: number; error?: undefined } | { value?: undefined; error: 'wholeNumber' }

/**
 * A script setting's entry: a finite number of 0 or more is stored, anything else stores the
 * fallback. Settings the loader reads as whole numbers (the pause between steps, the retries)
 * refuse a fraction: it would make every later save, run and export fail, so the entry is not
 * stored and the field says why.
 */
export function parseSettingNumber(text: string, fallback: number, whole = false): SettingEntry {
  const n = readNumber(text)
  if (n === null || n < 0) return { value: fallback }
  if (whole && !Number.isInteger(n)) return { error: 'wholeNumber' }
  return { value: n }
}

/** A declared variable's name keeps only Unicode letters, digits and "_". */
export function cleanVarName(text: string): string {
  return text.replace(/[^\p{L}\p{N}_]/gu, '')
}

/** Text for palette search: accents folded away, "đ" as "d", lower case. */
export function foldForSearch(text: string): string {
  return text
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/đ/g, 'd')
    .replace(/Đ/g, 'D')
    .toLowerCase()
}

const unsafeRun = /[\\/:*?"<>|]+/g

/** A script name as a file name: every run of characters Windows refuses becomes "_". */
export function safeFileName(name: string): string {
  return (name || 'script').replace(unsafeRun, '_')
}

/** The text after the last "\" or "/". */
export function baseName(path: string): string {
  const i = Math.max(path.lastIndexOf('\\'), path.lastIndexOf('/'))
  return i < 0 ? path : path.slice(i + 1)
}

/** The folder part of a path, shortened to its last 43 characters after "…" when long. */
export function shortFolder(path: string): string {
  const i = Math.max(path.lastIndexOf('\\'), path.lastIndexOf('/'))
  const folder = i < 0 ? '' : path.slice(0, i)
  return folder.length > 44 ? '…' + folder.slice(folder.length - 43) : folder
}

/** The document's label: the file name of its path, else its name (or the untitled text) and ".brix". */
export function fileLabel(path: string, name: string, untitled: string): string {
  if (path) return baseName(path)
  return (name || untitled) + '.brix'
}

/** Where the export dialog proposes to write, without extension. */
export function defaultExportPath(name: string, docPath: string): string {
  let base = (name || 'script').replace(unsafeRun, '_').trim()
  if (base === '') base = 'script'
  if (!docPath) return base
  const i = Math.max(docPath.lastIndexOf('\\'), docPath.lastIndexOf('/'))
  return i < 0 ? base : docPath.slice(0, i) + '\\' + base
}

const knownExt = /\.(brix|exe)$/i

/** The path text after choosing a format: a final .brix or .exe is replaced by the new extension. */
export function pathForFormat(path: string, format: 'brix' | 'exe'): string {
  return path.replace(knownExt, '') + '.' + format
}

/** The path an export writes: trimmed; without .brix or .exe the chosen format's extension is added. */
export function exportTargetPath(text: string, format: 'brix' | 'exe'): string {
  const path = text.trim()
  if (path === '') return ''
  return knownExt.test(path) ? path : path + '.' + format
}

/** The path a save writes: ".brix" added unless the chosen path already ends with it. */
export function brixPath(path: string): string {
  return /\.brix$/i.test(path) ? path : path + '.brix'
}

/**
 * The longest text a field holds for editing. A field with a hundred million characters took the
 * page's memory (its layout shapes the whole text); no one types or reads a text this long in a
 * field, and a shown start of it that the user edited would replace the whole.
 */
export const editableTextLimit = 100_000

/** How much of a longer text its field shows, to recognise it by. */
export const longTextShown = 2_000

/** The shown start of a text too long to edit or to lay out whole, or none for a text that fits. */
export function longTextStart(v: unknown): string | undefined {
  if (typeof v !== 'string' || v.length <= editableTextLimit) return undefined
  // no half of a surrogate pair at the cut
  let end = longTextShown
  const last = v.charCodeAt(end - 1)
  if (last >= 0xd800 && last <= 0xdbff) end--
  return v.slice(0, end) + '…'
}
