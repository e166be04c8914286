// Times the editor's start under Wine against its browser started the same way showing the same
// page from disk, in the same run: from starting the program to the first paint of the interface
// (the page's first contentful paint), and the memory both hold once painted. The reference is
// kolvane-bench-browser.exe, a Windows program that starts the browser as the editor does
// (through the same launcher, with the same arguments, on a profile of the same kind) on the
// built interface's document copied to disk, which boots there as it does in the editor; it
// pays Wine's start of a program, the browser's start and the interface's own, and none of
// what the editor adds (its back end, the window's blank page, attaching, serving the files).
// Memory is the proportional set size of the processes started for the one editor (or
// reference) of the round: the program and its browser with every process the browser
// started, not the harness's programs that start it, nor Wine's own. Rounds are paired, the
// editor and then the reference, and each figure is the median of the rounds' own ratios.
// Prints each figure beside its goal, the last line naming any miss; a measurement, not a test.
//   node tools/bench/start.mjs KOLVANE_EXE REFERENCE_EXE UI_DIST
// Needs a started tools/wine-harness with KOLVANE_WINE_CHROMIUM=1.
import { spawn } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { attach, attachableEnv, closeBrowser, profileDir, root, sleep, until, withEditorPage } from '../../tests/editor_attach.mjs'
import { descendants, notOwn, processes, pssKb } from './processes.mjs'

const [editorExe, referenceExe, uiDist] = process.argv.slice(2)
const rounds = 7
const goals = { ms: 1.3, mb: 1.5 }
const now = () => performance.timeOrigin + performance.now()

// The first contentful paint of a page as a wall-clock time.
async function paintedAt(page) {
  return until('the first paint', () => page.evaluate(() => {
    const p = performance.getEntriesByName('first-contentful-paint')[0]
    return p ? performance.timeOrigin + p.startTime : 0
  }), 120000)
}

// The proportional set size in MB of every process that descends from `pid` (the process the
// harness started the program in), less the harness's and Wine's own; and the program's share.
function memoryOf(pid, program) {
  const all = processes()
  let kb = 0, own = 0
  for (const p of descendants(all, pid)) {
    const info = all.get(p)
    if (!info || notOwn(info.words)) continue
    const pss = pssKb(p)
    kb += pss
    if (program.test(info.words[0] ?? '')) own += pss
  }
  return { mb: kb / 1024, own: own / 1024 }
}

function editorStart() {
  const t0 = now()
  return withEditorPage(editorExe, [], async (page, editor) => {
    const ms = (await paintedAt(page)) - t0
    // where the time went: to the interface's navigation (Wine, the browser's start, the back end
    // attaching), then the page's own load and boot
    const nav = (await page.evaluate(() => performance.timeOrigin)) - t0
    await sleep(1000)
    return { ms, nav, ...memoryOf(editor.pid, /Kolvane\.exe$/i) }
  })
}

// The interface's document and its files, copied to disk.
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kolvane-bench-start-'))
fs.cpSync(uiDist, path.join(work, 'page'), { recursive: true })
const pageUrl = 'file://' + path.join(work, 'page', 'index.html')
const referenceProfile = 'bench-reference'

async function referenceStart() {
  fs.rmSync(path.join(profileDir(referenceProfile), 'DevToolsActivePort'), { force: true })
  const t0 = now()
  const child = spawn(path.join(root, 'tools', 'wine-emu'), [referenceExe, pageUrl],
    { stdio: ['ignore', 'ignore', 'ignore'], env: attachableEnv() })
  let browser
  try {
    browser = await attach(referenceProfile)
    const page = await until('the page', async () =>
      browser.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith('file:')))
    const ms = (await paintedAt(page)) - t0
    const nav = (await page.evaluate(() => performance.timeOrigin)) - t0
    await sleep(1000)
    return { ms, nav, ...memoryOf(child.pid, /kolvane-bench-browser\.exe$/i) }
  } finally {
    await closeBrowser(browser)
    await until('the reference to end', async () => child.exitCode !== null, 60000).catch(() => child.kill('SIGKILL'))
  }
}

const median = (l) => [...l].sort((a, b) => a - b)[l.length >> 1]
const loaded = process.env.KOLVANE_BENCH_LOADED === '1'
try {
  console.log(`${loaded ? 'a loaded' : 'an idle'} machine; ${rounds} rounds, each the editor and then its browser ` +
    `started the same way on the interface's document from disk; medians of the rounds`)
  // warm-up: Wine's desktop, the first starts of both programs, both profiles made
  await editorStart()
  await referenceStart()
  const pairs = []
  for (let i = 0; i < rounds; i++) {
    const editor = await editorStart()
    const reference = await referenceStart()
    pairs.push({ editor, reference })
    console.log(`  round ${i + 1}: editor ${editor.ms.toFixed(0)} ms (its page's navigation at ` +
      `${editor.nav.toFixed(0)} ms), ${editor.mb.toFixed(0)} MB (Kolvane.exe ${editor.own.toFixed(0)} MB); ` +
      `reference ${reference.ms.toFixed(0)} ms (page at ${reference.nav.toFixed(0)} ms), ${reference.mb.toFixed(0)} MB ` +
      `(its starter ${reference.own.toFixed(0)} MB)`)
  }
  const misses = []
  for (const [what, key, unit] of [['start to first paint', 'ms', ' ms'], ['memory once painted', 'mb', ' MB']]) {
    const ratio = median(pairs.map((p) => p.editor[key] / p.reference[key]))
    if (ratio > goals[key]) misses.push(`${what} ${ratio.toFixed(2)}x (goal ${goals[key]}x)`)
    console.log(`${what}: editor ${median(pairs.map((p) => p.editor[key])).toFixed(0)}${unit}, reference ` +
      `${median(pairs.map((p) => p.reference[key])).toFixed(0)}${unit}, ${ratio.toFixed(2)}x (goal ${goals[key]}x)`)
  }
  console.log(misses.length ? `misses: ${misses.join('; ')}` : 'every figure meets its goal')
} finally {
  fs.rmSync(work, { recursive: true, force: true })
}
