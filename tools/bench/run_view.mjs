// Times runs in the real editor under Wine against the runner alone on the same script: from Run to
// the run's last log line for 100, 1,000 and 10,000 engine-only steps, with the Log tab shown and with
// the Variables tab shown, and the longest main-thread task of the page during the run. Prints each
// figure beside its goal; a measurement, not a test.
//   node tools/bench/run_view.mjs KOLVANE_EXE KOLVANE_RUN_EXE
// Needs a started tools/wine-harness with KOLVANE_WINE_CHROMIUM=1.
import { spawn } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import readline from 'node:readline'
import { attach, closeBrowser, portFile, root, sleep, until } from '../../tests/editor_attach.mjs'

const [editorExe, runnerExe] = process.argv.slice(2)
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kolvane-bench-run-'))
const winPath = (p) => 'Z:' + p.replace(/\//g, '\\')
const emu = path.join(root, 'tools', 'wine-emu')
const sizes = [100, 1000, 10000]
const tries = 2

// n steps: a loop of n - 1 rounds over one set step, no delay, no overlay
function script(n) {
  return {
    format: 'kolvane', version: 1, name: `bench ${n}`,
    settings: { stepDelay: 0, showOverlay: false },
    vars: [],
    steps: [{ id: 'l', type: 'loop', params: { mode: 'count', count: n - 1 },
      children: [{ id: 's', type: 'set', params: { var: 'x', value: 'round' } }] }],
  }
}

// From the start of the runner to its outcome line.
async function runnerAlone(file) {
  const t0 = performance.now()
  const child = spawn(emu, [runnerExe, '--events', winPath(file), '--yes', '--lang', 'en'], { stdio: ['pipe', 'pipe', 'ignore'] })
  let steps = 0
  let ms = NaN
  for await (const line of readline.createInterface({ input: child.stdout })) {
    if (line.startsWith('{"kind":"step"')) steps++
    if (line.startsWith('{"kind":"outcome"')) {
      ms = performance.now() - t0
      break
    }
  }
  child.stdin.end()
  await new Promise((ok) => (child.exitCode !== null ? ok() : child.on('exit', ok)))
  return { ms, steps }
}

// From the Run key to the end of the run on screen: the status bar says it finished and, with the
// Log tab shown, the log's last line is drawn. Long tasks are those that began after the key.
async function editorRun(page, tab) {
  await page.evaluate((tab) => {
    const b = (window.__bench = { t0: 0, t1: 0, running: false, long: [] })
    const bar = () => document.querySelector('.statusbar .status')
    const ended = () => !bar()?.classList.contains('active') && (tab !== 'log' || !!document.querySelector('.bottom .line.ok, .bottom .line.error'))
    b.po = new PerformanceObserver((l) => { for (const e of l.getEntries()) b.long.push([e.startTime, e.duration]) })
    b.po.observe({ type: 'longtask' })
    addEventListener('keydown', (e) => {
      if (e.key !== 'F5') return
      b.t0 = performance.now()
      if (tab === 'vars') setTimeout(() => document.querySelector('.bottom [data-tab=vars]').click(), 0)
    }, { capture: true, once: true })
    b.mo = new MutationObserver(() => {
      if (!b.t0 || b.t1) return
      if (!b.running) b.running = !!bar()?.classList.contains('active')
      else if (ended()) b.t1 = performance.now()
    })
    b.mo.observe(document.body, { subtree: true, childList: true, characterData: true })
  }, tab)
  await page.locator('.statusbar').click()
  await page.keyboard.press('F5')
  await until('the end of the run in the editor', () => page.evaluate(() => window.__bench.t1 > 0), 900000)
  await sleep(500)
  const r = await page.evaluate(() => {
    const b = window.__bench
    b.po.disconnect()
    b.mo.disconnect()
    const longest = Math.max(0, ...b.long.filter(([start]) => start >= b.t0).map(([, d]) => d))
    return { ms: b.t1 - b.t0, longest, status: document.querySelector('.statusbar .status')?.textContent ?? '' }
  })
  if (!/^Finished/.test(r.status)) throw new Error(`the run in the editor did not finish: ${r.status}`)
  return r
}

async function withEditor(file, body) {
  fs.rmSync(portFile, { force: true })
  const editor = spawn(emu, [editorExe, winPath(file)], { stdio: ['ignore', 'ignore', 'ignore'] })
  let browser
  try {
    browser = await attach()
    const page = await until('the editor page', async () =>
      browser.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith('https://kolvane.localhost/')))
    await page.waitForSelector('[data-id="l"]', { timeout: 120000 })
    await page.locator('.topbar [data-lang=en]').click()
    return await body(page)
  } finally {
    await closeBrowser(browser)
    await until('the editor to end', async () => editor.exitCode !== null, 60000).catch(() => editor.kill('SIGKILL'))
  }
}

const best = (list, key) => list.reduce((a, b) => (b[key] < a[key] ? b : a))
const s = (ms) => (ms / 1000).toFixed(2) + ' s'
const misses = []
const rows = []
try {
  for (const n of sizes) {
    const file = path.join(work, `bench-${n}.brix`)
    fs.writeFileSync(file, JSON.stringify(script(n), null, 2))
    const alone = []
    for (let i = 0; i < tries; i++) alone.push(await runnerAlone(file))
    const { log, vars } = await withEditor(file, async (page) => {
      const log = [], vars = []
      for (let i = 0; i < tries; i++) {
        log.push(await editorRun(page, 'log'))
        vars.push(await editorRun(page, 'vars'))
      }
      return { log, vars }
    })
    const runner = best(alone, 'ms').ms
    const shown = best(log, 'ms').ms
    const hidden = best(vars, 'ms').ms
    const longest = Math.max(...log.map((r) => r.longest), ...vars.map((r) => r.longest))
    const goal = 1.5 * runner + 300
    const row = { n, steps: alone[0].steps, runner, shown, goal, hidden, ratio: shown / hidden, longest }
    rows.push(row)
    if (shown > goal) misses.push(`${n} steps: the last log line after ${s(shown)} (goal ${s(goal)})`)
    if (row.ratio > 1.2) misses.push(`${n} steps: Log tab ${row.ratio.toFixed(2)}x the Variables tab (goal 1.2x)`)
    if (longest > 100) misses.push(`${n} steps: a main-thread task of ${longest.toFixed(0)} ms (goal 100 ms)`)
    console.log(`${String(n).padStart(6)} steps (${row.steps} step lines): runner alone ${s(runner)}; ` +
      `editor, Log tab ${s(shown)} (goal ${s(goal)}); Variables tab ${s(hidden)}; ` +
      `Log/Variables ${row.ratio.toFixed(2)}x (goal 1.20x); longest task ${longest.toFixed(0)} ms (goal 100 ms)`)
  }
  console.log(misses.length ? `misses: ${misses.join('; ')}` : 'every figure meets its goal')
} finally {
  fs.rmSync(work, { recursive: true, force: true })
}
