// Times runs in the real editor under Wine against the runner alone on the same script: from Run to
// the run's last log line for 100, 1,000, 10,000 and 100,000 engine-only steps, with the Log tab shown and with
// the Variables tab shown, and the longest main-thread task of the page during the run; then Stop
// pressed in the middle of a long fast run, to the page showing the run stopped, and what one
// delivery of events costs the page by its size. The runner alone is read by a Windows program
// through the same kind of pipe the editor gives it (kolvane-bench-pipe-reader.exe). Prints each
// figure beside its goal, for an idle machine or, with KOLVANE_BENCH_LOADED=1, a loaded one; a
// measurement, not a test.
//   node tools/bench/run_view.mjs KOLVANE_EXE PIPE_READER_EXE
// Needs a started tools/wine-harness with KOLVANE_WINE_CHROMIUM=1.
import { spawn } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import readline from 'node:readline'
import { root, sleep, until, withEditorPage } from '../../tests/editor_attach.mjs'
import { processes, watchCpu, wineserverOf } from './processes.mjs'

const [editorExe, readerExe] = process.argv.slice(2)
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kolvane-bench-run-'))
const winPath = (p) => 'Z:' + p.replace(/\//g, '\\')
const emu = path.join(root, 'tools', 'wine-emu')
const sizes = [100, 1000, 10000, 100000]
// the sizes the goals judge
const judged = new Set([10000, 100000])
// paired rounds per size: on a loaded machine the runner alone moves by a third from run to run
// at 10,000 steps, and the median of seven pairs moves less
const tries = 7
// Stop's answer is a tenth of a second, and moves more from try to try: more of them
const stopTries = 9

const prefix = path.join(process.env.KOLVANE_WINE_DIR || `/tmp/kolvane-wine-${process.getuid()}`, 'prefix')
const tick = 1000 / 100 // ms per clock tick

// Where a process's processor time goes in the figures: the runner, the editor's back end, its
// browser's main process, the page's renderer, the browser's drawing, Wine's server, the rest.
function part(words) {
  const [program = ''] = words
  if (/kolvane-run\.exe$/i.test(program)) return 'runner'
  if (/Kolvane\.exe$/i.test(program)) return 'editor'
  if (/wineserver/.test(program)) return 'wineserver'
  const type = words.find((w) => w.startsWith('--type='))
  if (type === '--type=renderer') return 'page'
  if (type === '--type=gpu-process') return 'drawing'
  if (!type && /(chromium|chrome|msedge)(\.exe)?$/i.test(program)) return 'browser'
  return 'other'
}

// Watches the processor time of the processes below `pid` and of the prefix's wineserver; stop()
// gives it in ms by part.
function cpuWatch(pid) {
  const server = wineserverOf(processes(), prefix)
  const w = watchCpu(pid, server === undefined ? [] : [server])
  return {
    stop() {
      const out = {}
      for (const { words, ms } of w.stop()) out[part(words)] = (out[part(words)] ?? 0) + ms
      return out
    },
  }
}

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

// From the start of the runner to its outcome line, read through a Windows pipe by a program that
// only reads (as the editor's pump does, without the rest of the editor).
async function runnerAlone(file) {
  const child = spawn(emu, [readerExe, winPath(file)], { stdio: ['ignore', 'pipe', 'ignore'] })
  let out = ''
  const watch = cpuWatch(child.pid)
  child.stdout.on('data', (d) => (out += d))
  await new Promise((ok) => (child.exitCode !== null ? ok() : child.on('exit', ok)))
  const cpu = watch.stop()
  const r = JSON.parse(out.trim().split('\n').pop())
  return { ms: r.ms, steps: r.steps, reads: r.reads, cpu }
}

// From the Run key to the end of the run on screen: the status bar says it finished and, with the
// Log tab shown, the log's last line is drawn. Long tasks are those that began after the key.
async function editorRun(page, tab, pid) {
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
  const watch = cpuWatch(pid)
  await page.keyboard.press('F5')
  await until('the end of the run in the editor', () => page.evaluate(() => window.__bench.t1 > 0), 900000)
  const cpu = watch.stop()
  await sleep(500)
  const r = await page.evaluate(() => {
    const b = window.__bench
    b.po.disconnect()
    b.mo.disconnect()
    const during = b.long.filter(([start]) => start >= b.t0 && start < b.t1).map(([, d]) => d)
    const longest = Math.max(0, ...b.long.filter(([start]) => start >= b.t0).map(([, d]) => d))
    // What the page itself spent in long tasks (50 ms or more) before the end showed.
    const busy = during.reduce((a, d) => a + d, 0)
    return { ms: b.t1 - b.t0, longest, busy, tasks: during.length,
      status: document.querySelector('.statusbar .status')?.textContent ?? '' }
  })
  if (!/^Finished/.test(r.status)) throw new Error(`the run in the editor did not finish: ${r.status}`)
  return { ...r, cpu }
}

// Stop pressed once the run has streamed for `after` ms: from the press (the time the browser took
// the mouse down) to the status bar showing the run stopped, and the longest task of the run.
async function stopAnswer(page, after) {
  await page.evaluate(() => {
    const b = (window.__bench = { t0: 0, pressed: 0, t1: 0, long: [] })
    const bar = () => document.querySelector('.statusbar .status')
    b.po = new PerformanceObserver((l) => { for (const e of l.getEntries()) b.long.push([e.startTime, e.duration]) })
    b.po.observe({ type: 'longtask' })
    addEventListener('keydown', (e) => { if (e.key === 'F5') b.t0 = performance.now() }, { capture: true, once: true })
    addEventListener('pointerdown', (e) => { if (e.target.closest?.('[data-cmd=stop]')) b.pressed = e.timeStamp }, { capture: true })
    b.mo = new MutationObserver(() => {
      if (b.pressed && !b.t1 && !bar()?.classList.contains('active') && /^Stopped/.test(bar()?.textContent ?? '')) b.t1 = performance.now()
    })
    b.mo.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true })
  })
  await page.locator('.statusbar').click()
  await page.keyboard.press('F5')
  await page.locator('.topbar [data-cmd=stop]').waitFor({ timeout: 60000 })
  await sleep(after)
  await page.locator('.topbar [data-cmd=stop]').click({ timeout: 120000 })
  await until('the stopped run in the editor', () => page.evaluate(() => window.__bench.t1 > 0), 900000)
  return page.evaluate(() => {
    const b = window.__bench
    b.po.disconnect()
    b.mo.disconnect()
    const longest = Math.max(0, ...b.long.filter(([start]) => start >= b.t0).map(([, d]) => d))
    return { ms: b.t1 - b.pressed, longest }
  })
}

// One evaluation the size of a delivery of `bytes` of run events, in the form the back end sends,
// with a callee that does nothing: the page's own time for the expression (read, build), measured
// as the round trip less that of an empty evaluation. The median of several.
async function deliveryCost(page, bytes) {
  const s = await page.context().newCDPSession(page)
  const line = (n) => JSON.stringify({ kind: 'step', id: 's', line: 'Set variable · x = round', n }) + ',' +
    JSON.stringify({ kind: 'var', name: 'x', value: 'round' }) + ',' +
    JSON.stringify({ kind: 'stepDone', id: 's', ok: true, ms: 0, error: null })
  let items = ''
  for (let n = 1; items.length < bytes; n++) items += (items ? ',' : '') + line(n)
  // the back end's form: the JSON text of the list in a single-quoted string, read with JSON.parse
  const quoted = `[${items}]`.replace(/[\\']/g, (c) => '\\' + c)
  const expression = `((e, p) => JSON.parse(p).length)("run-event",'${quoted}')`
  const time = async (expression) => {
    const t = performance.now()
    await s.send('Runtime.evaluate', { expression })
    return performance.now() - t
  }
  const empty = [], full = []
  for (let i = 0; i < 7; i++) {
    empty.push(await time('0'))
    full.push(await time(expression))
  }
  await s.detach()
  return Math.max(0, median(full) - median(empty))
}

// The DevTools port is opened for tests and benchmarks only.
const withEditor = (file, body) => withEditorPage(editorExe, [winPath(file)], async (page, editor) => {
  await page.waitForSelector('[data-id="l"]', { timeout: 120000 })
  await page.locator('.topbar [data-lang=en]').click()
  return body(page, editor.pid)
})

// The machine's state the goals are for: idle, or loaded (two cores with four CPU-bound processes
// beside the benchmark, as tools/bench-run-view --loaded sets up).
const loaded = process.env.KOLVANE_BENCH_LOADED === '1'
const goals = loaded
  ? { factor: 2, extra: 300, longest: 150, stop: 400 }
  : { factor: 1.5, extra: 300, longest: 50, stop: 150 }
const median = (l) => [...l].sort((a, b) => a - b)[l.length >> 1]
const s = (ms) => (ms / 1000).toFixed(2) + ' s'
const misses = []
try {
  console.log(`goals for a${loaded ? ' loaded' : 'n idle'} machine; ${tries} rounds, each the runner alone ` +
    `and then the editor on the same script; medians of the rounds`)
  for (const n of sizes) {
    const file = path.join(work, `bench-${n}.brix`)
    fs.writeFileSync(file, JSON.stringify(script(n), null, 2))
    await runnerAlone(file) // warm-up: Wine's first start of the runner
    const rounds = await withEditor(file, async (page, pid) => {
      const rounds = []
      for (let i = 0; i < tries; i++) {
        const runner = await runnerAlone(file)
        const log = await editorRun(page, 'log', pid)
        const vars = await editorRun(page, 'vars', pid)
        rounds.push({ runner, log, vars })
      }
      return rounds
    })
    const runner = median(rounds.map((r) => r.runner.ms))
    const shown = median(rounds.map((r) => r.log.ms))
    const hidden = median(rounds.map((r) => r.vars.ms))
    // each round's editor run against that round's runner alone
    const ratio = median(rounds.map((r) => r.log.ms / r.runner.ms))
    const over = median(rounds.map((r) => r.log.ms - (goals.factor * r.runner.ms + goals.extra)))
    const tabs = median(rounds.map((r) => r.log.ms / r.vars.ms))
    const longest = Math.max(...rounds.flatMap((r) => [r.log.longest, r.vars.longest]))
    const busy = median(rounds.map((r) => r.log.busy))
    const goalText = `goal ${goals.factor}x + ${s(goals.extra)}`
    if (judged.has(n) && over > 0) misses.push(`${n} steps: the last log line ${ratio.toFixed(2)}x the runner, ` +
      `${s(over)} over ${goalText}`)
    if (tabs > 1.2) misses.push(`${n} steps: Log tab ${tabs.toFixed(2)}x the Variables tab (goal 1.2x)`)
    if (longest > goals.longest) misses.push(`${n} steps: a main-thread task of ${longest.toFixed(0)} ms (goal ${goals.longest} ms)`)
    console.log(`${String(n).padStart(6)} steps (${rounds[0].runner.steps} step lines): runner alone ${s(runner)} ` +
      `(${rounds[0].runner.reads} pipe reads); editor, Log tab ${s(shown)}, ${ratio.toFixed(2)}x the runner ` +
      `(${over > 0 ? s(over) + ' over' : s(-over) + ' within'} the ${goalText}${judged.has(n) ? '' : ', judged at 10,000 and 100,000'}); ` +
      `Variables tab ${s(hidden)}; Log/Variables ${tabs.toFixed(2)}x (goal 1.20x); longest task ` +
      `${longest.toFixed(0)} ms (goal ${goals.longest} ms); page in long tasks ${s(busy)} of the Log tab's ${s(shown)}`)
    if (judged.has(n)) {
      // What the processors did meanwhile, by part, medians of the rounds: the least a run can
      // take on two cores is the sum over two.
      const parts = (side) => {
        const names = [...new Set(rounds.flatMap((r) => Object.keys(side(r).cpu)))]
        const by = Object.fromEntries(names.map((k) => [k, median(rounds.map((r) => side(r).cpu[k] ?? 0))]))
        const sum = median(rounds.map((r) => Object.values(side(r).cpu).reduce((a, v) => a + v, 0)))
        const text = Object.entries(by).filter(([, v]) => v >= 10).sort((a, b) => b[1] - a[1]).map(([k, v]) => `${k} ${s(v)}`).join(', ')
        return { sum, text }
      }
      const alone = parts((r) => r.runner)
      const inEditor = parts((r) => r.log)
      console.log(`${String(n).padStart(6)} steps, processor time: runner alone ${s(alone.sum)} (${alone.text}); ` +
        `editor, Log tab ${s(inEditor.sum)} (${inEditor.text}), over two cores at the least ${s(inEditor.sum / 2)}`)
    }
  }

  // Stop in the middle of a fast run that would go on for minutes.
  const file = path.join(work, 'bench-stop.brix')
  fs.writeFileSync(file, JSON.stringify(script(10000000), null, 2))
  const { stops, costs } = await withEditor(file, async (page) => {
    const stops = []
    for (let i = 0; i < stopTries; i++) stops.push(await stopAnswer(page, 1500))
    const costs = []
    for (const kb of [16, 64, 128, 512]) costs.push([kb, await deliveryCost(page, kb * 1024)])
    return { stops, costs }
  })
  const stop = median(stops.map((r) => r.ms))
  const stopLongest = Math.max(...stops.map((r) => r.longest))
  if (stop > goals.stop) misses.push(`Stop answered after ${stop.toFixed(0)} ms (goal ${goals.stop} ms)`)
  if (stopLongest > goals.longest) misses.push(`a main-thread task of ${stopLongest.toFixed(0)} ms before Stop (goal ${goals.longest} ms)`)
  console.log(`Stop mid-run to the page showing it stopped: ${stop.toFixed(0)} ms (goal ${goals.stop} ms; ` +
    `tries ${stops.map((r) => r.ms.toFixed(0)).join(', ')} ms); longest task ${stopLongest.toFixed(0)} ms (goal ${goals.longest} ms)`)
  console.log(`one delivery's page time by size: ${costs.map(([kb, ms]) => `${kb} KB ${ms.toFixed(1)} ms`).join(', ')}`)
  console.log(misses.length ? `misses: ${misses.join('; ')}` : 'every figure meets its goal')
} finally {
  fs.rmSync(work, { recursive: true, force: true })
}
