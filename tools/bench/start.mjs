// Times the editor's start under Wine against Chromium started with the same flags on a blank page,
// in the same run: from starting the program to the first paint of the interface (the editor's
// page at its first contentful paint) or of the blank page, and the memory both hold once painted
// (the proportional set size of the editor's process and its browser with every process the
// browser started; not the harness's programs that start the editor). Rounds are paired, the
// editor and then Chromium, and each figure is the median of the rounds' own ratios. Prints each
// figure beside its goal, the last line naming any miss; a measurement, not a test.
//   node tools/bench/start.mjs KOLVANE_EXE
// Needs a started tools/wine-harness with KOLVANE_WINE_CHROMIUM=1.
import { execFileSync, spawn } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { closeBrowser, portFile, root, sleep, until, withEditorPage } from '../../tests/editor_attach.mjs'
import { createRequire } from 'node:module'

const { chromium } = createRequire(path.join(root, 'ui', 'package.json'))('playwright-core')
const [editorExe] = process.argv.slice(2)
const wineDir = process.env.KOLVANE_WINE_DIR || `/tmp/kolvane-wine-${process.getuid()}`
// The launcher the editor starts for its window (a stand-in for Edge that execs Debian's Chromium).
const launcher = path.join(wineDir, 'prefix', 'drive_c', 'Program Files', 'Google', 'Chrome', 'Application', 'chrome.exe')
// The harness's display and prefix, which the editor's browser gets through Wine.
const harnessEnv = Object.fromEntries([...execFileSync(path.join(root, 'tools', 'wine-harness'), ['env'],
  { encoding: 'utf8' }).matchAll(/(\w+)='([^']*)'/g)].map((m) => [m[1], m[2]]))
const rounds = 5
const goal = 1.5
const winPath = (p) => 'Z:' + p.replace(/\//g, '\\')
const now = () => performance.timeOrigin + performance.now()

// The first contentful paint of a page as a wall-clock time.
async function paintedAt(page) {
  return until('the first paint', () => page.evaluate(() => {
    const p = performance.getEntriesByName('first-contentful-paint')[0]
    return p ? performance.timeOrigin + p.startTime : 0
  }), 120000)
}

// Processes on this machine: parent, command line words.
function processes() {
  const out = new Map()
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8')
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
      const words = fs.readFileSync(`/proc/${d}/cmdline`, 'utf8').split('\0').filter(Boolean)
      out.set(Number(d), { ppid, words })
    } catch { /* gone */ }
  }
  return out
}

// The proportional set size in MB of the processes whose command line words match, with every
// process they started unless `alone`.
function memoryOf(match, alone = false) {
  const all = processes()
  const picked = new Set([...all].filter(([, p]) => match(p.words)).map(([pid]) => pid))
  for (let grew = !alone; grew;) {
    grew = false
    for (const [pid, p] of all) if (!picked.has(pid) && picked.has(p.ppid)) { picked.add(pid); grew = true }
  }
  let kb = 0
  for (const pid of picked) {
    try {
      const m = /^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))
      if (m) kb += Number(m[1])
    } catch { /* gone */ }
  }
  return kb / 1024
}

function editorStart() {
  const t0 = now()
  return withEditorPage(editorExe, [], async (page) => {
    const ms = (await paintedAt(page)) - t0
    // where the time went: to the interface's navigation (Wine, the browser's start, the back end
    // attaching), then the page's own load and boot
    const nav = (await page.evaluate(() => performance.timeOrigin)) - t0
    await sleep(1000)
    const profile = path.dirname(portFile)
    const own = memoryOf(([program]) => /Kolvane\.exe$/i.test(program ?? ''), true)
    const mb = memoryOf((words) => /Kolvane\.exe$/i.test(words[0] ?? '') || words.includes(`--user-data-dir=${profile}`))
    return { ms, mb, nav, own }
  })
}

// Chromium through the same launcher, with the editor's flags and a blank page of its own.
async function chromiumStart(profile) {
  fs.rmSync(profile, { recursive: true, force: true })
  fs.mkdirSync(profile, { recursive: true })
  const t0 = now()
  const child = spawn(launcher, ['--remote-debugging-port=0', `--user-data-dir=${profile}`, '--no-first-run',
    '--no-default-browser-check', '--hide-crash-restore-bubble', '--disable-session-crashed-bubble',
    '--window-size=1440,900', '--app=data:text/html,%3Ctitle%3Eblank%3C/title%3E.'],
  { stdio: ['ignore', 'ignore', 'ignore'], env: { ...process.env, ...harnessEnv } })
  let browser
  try {
    const port = await until('DevToolsActivePort', async () =>
      parseInt(fs.readFileSync(path.join(profile, 'DevToolsActivePort'), 'utf8').split('\n')[0], 10) || undefined)
    browser = await until('the DevTools endpoint', () => chromium.connectOverCDP(`http://127.0.0.1:${port}`))
    const page = await until('the blank page', async () =>
      browser.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith('data:')))
    const ms = (await paintedAt(page)) - t0
    await sleep(1000)
    const mb = memoryOf((words) => words.includes(`--user-data-dir=${profile}`))
    return { ms, mb }
  } finally {
    await closeBrowser(browser)
    await until('Chromium to end', async () => child.exitCode !== null, 30000).catch(() => child.kill('SIGKILL'))
  }
}

const median = (l) => [...l].sort((a, b) => a - b)[l.length >> 1]
const loaded = process.env.KOLVANE_BENCH_LOADED === '1'
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kolvane-bench-start-'))
try {
  console.log(`${loaded ? 'a loaded' : 'an idle'} machine; ${rounds} rounds, each the editor and then Chromium ` +
    `with the same flags on a blank page; medians of the rounds`)
  await editorStart() // warm-up: Wine's desktop and the first starts of both programs
  await chromiumStart(path.join(work, 'profile'))
  const pairs = []
  for (let i = 0; i < rounds; i++) {
    const editor = await editorStart()
    const blank = await chromiumStart(path.join(work, 'profile'))
    pairs.push({ editor, blank })
    console.log(`  round ${i + 1}: editor ${editor.ms.toFixed(0)} ms (its page's navigation at ` +
      `${editor.nav.toFixed(0)} ms), ${editor.mb.toFixed(0)} MB (Kolvane.exe ${editor.own.toFixed(0)} MB); ` +
      `Chromium ${blank.ms.toFixed(0)} ms, ${blank.mb.toFixed(0)} MB`)
  }
  const misses = []
  for (const [what, key, unit] of [['start to first paint', 'ms', ' ms'], ['memory once painted', 'mb', ' MB']]) {
    const ratio = median(pairs.map((p) => p.editor[key] / p.blank[key]))
    if (ratio > goal) misses.push(`${what} ${ratio.toFixed(2)}x (goal ${goal}x)`)
    console.log(`${what}: editor ${median(pairs.map((p) => p.editor[key])).toFixed(0)}${unit}, Chromium ` +
      `${median(pairs.map((p) => p.blank[key])).toFixed(0)}${unit}, ${ratio.toFixed(2)}x (goal ${goal}x)`)
  }
  console.log(misses.length ? `misses: ${misses.join('; ')}` : 'every figure meets its goal')
} finally {
  fs.rmSync(work, { recursive: true, force: true })
}
