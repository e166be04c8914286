// Times the editor's views in real Chromium on a 5,000-step script against the same on 50 steps:
// the time until the rows are in the document and until their first frame, selecting a row,
// typing one character in a field, a whole drag (its start, over the rows, the drop) that moves a
// row and duplicating every step. Prints figures with their goals and a last line naming any that
// misses; it is a measurement, not a test. Needs the built interface in ui/dist.
// KOLVANE_BENCH_LOADED=1 names the figures of a run beside CPU-bound processes (tools/bench-views
// --loaded).
import { createServer } from 'node:http'
import { readFile } from 'node:fs/promises'
import { extname, join, normalize, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

const here = fileURLToPath(new URL('.', import.meta.url))
const dist = resolve(here, '../dist')
const mock = join(here, '../e2e/mockBackend.js')
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.woff': 'font/woff' }

function script(n) {
  const steps = []
  for (let i = 0; i < n; i++) {
    const id = 'b' + i
    if (i % 50 === 10) steps.push({ id, type: 'loop', enabled: true, params: { mode: 'count', count: 2 }, children: [{ id: id + 'c', type: 'wait', enabled: true, params: { seconds: 1 } }] })
    else if (i % 3 === 0) steps.push({ id, type: 'ui.type', enabled: true, params: { text: 'Hello number ' + i } })
    else if (i % 3 === 1) steps.push({ id, type: 'shell.run', enabled: true, params: { command: 'echo ' + i, shell: 'cmd' } })
    else steps.push({ id, type: 'launch', enabled: true, params: { path: 'app' + i + '.exe' } })
  }
  return { format: 'kolvane', version: 1, name: 'bench', settings: {}, vars: [], steps }
}

const server = createServer(async (req, res) => {
  const path = decodeURIComponent((req.url ?? '/').split('?')[0])
  const file = normalize(join(dist, path === '/' ? 'index.html' : path))
  if (!file.startsWith(dist)) return res.writeHead(403).end()
  let body
  try {
    body = await readFile(file)
  } catch {
    return res.writeHead(404).end()
  }
  res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' }).end(body)
})
await new Promise((ok) => server.listen(0, '127.0.0.1', ok))
const url = `http://127.0.0.1:${server.address().port}/`
const browser = await chromium.launch({ executablePath: process.env.KOLVANE_CHROMIUM ?? '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] })

// The most each figure may grow from 50 steps to 5,000 (100 times the steps): the list draws
// only the rows in view; duplicating every step copies each one, so no worse than linear.
const GOALS = { rows: 10, paint: 10, select: 2, type: 2, drag: 2, duplicate: 100 }

const frame = `() => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)))`

async function measure(n) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } })
  const page = await context.newPage()
  await page.addInitScript({ path: mock })
  await page.addInitScript((s) => {
    localStorage.setItem('kolvane.lang', 'en')
    const m = window.__kolvaneTestBackend
    m.answers.startup_path = { value: 'C:\\bench.brix' }
    m.answers.open_script = { value: { path: 'C:\\bench.brix', script: s, embedded: false } }
    const invoke = window.__KOLVANE__.invoke
    window.__KOLVANE__.invoke = (c, a) => {
      if (c === 'open_script') window.__t0 = performance.now()
      return invoke(c, a)
    }
    const seen = new MutationObserver(() => {
      if (window.__tRows === undefined && document.querySelector('[data-id]')) {
        window.__tRows = performance.now()
        requestAnimationFrame(() => setTimeout(() => (window.__tPaint = performance.now()), 0))
      }
    })
    document.addEventListener('DOMContentLoaded', () => seen.observe(document.body, { childList: true, subtree: true }))
  }, script(n))
  await page.goto(url)
  await page.waitForFunction(() => window.__tPaint !== undefined)
  // the rows in the document, and apart from that the frame that shows them
  const rows = await page.evaluate(() => window.__tRows - window.__t0)
  const paint = await page.evaluate(() => window.__tPaint - window.__t0)

  const timeAction = async (body) =>
    page.evaluate(
      async ([code, frameCode]) => {
        const nextFrame = eval(frameCode)
        const times = []
        for (let i = 0; i < 9; i++) {
          const t = performance.now()
          await eval(code)(i)
          await nextFrame()
          times.push(performance.now() - t)
        }
        times.sort((a, b) => a - b)
        return times[4]
      },
      [body, frame],
    )

  const select = await timeAction(`(i) => document.querySelectorAll('[data-id]')[i % 5 + 1].click()`)
  await page.locator('[data-id]').nth(1).click()
  const type = await timeAction(`(i) => {
    const el = document.querySelector('.props .fields input, .props .fields textarea')
    el.value = el.value + 'x'
    el.dispatchEvent(new Event('input', { bubbles: true }))
  }`)
  // a whole drag: the start on the row (the page writes what moves), the pointer entering and
  // passing over each row on the way, then the drop and the drag's end; the page's updates after
  // each event are let run before the next (a frame after the last one ends the figure)
  const order = () => page.evaluate(() => [...document.querySelectorAll('[role=option]')].slice(0, 4).map((r) => r.dataset.id).join())
  const before = await order()
  const drag = await timeAction(`async (i) => {
    const rows = document.querySelectorAll('[role=option]')
    const a = i % 2 === 0 ? 3 : 0, b = 3 - a, dir = a < b ? 1 : -1
    const from = rows[a], to = rows[b]
    const dt = new DataTransfer()
    const fire = async (el, type, dy) => {
      const r = el.getBoundingClientRect()
      el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt, clientX: r.left + 40, clientY: r.top + dy }))
      await null
    }
    await fire(from, 'dragstart', 8)
    for (let k = a + dir; k !== b; k += dir) {
      await fire(rows[k], 'dragenter', 8)
      await fire(rows[k], 'dragover', 8)
    }
    await fire(to, 'dragenter', 2)
    await fire(to, 'dragover', 2)
    await fire(to, 'drop', 2)
    await fire(from, 'dragend', 8)
  }`)
  // nine drags, each undoing the one before: the last one's move stays, or nothing was timed
  if ((await order()) === before) throw new Error('the drag sequence moved no row')
  // Ctrl+A, then Ctrl+D: a copy of every step
  const duplicate = await page.evaluate(async (frameCode) => {
    const nextFrame = eval(frameCode)
    document.activeElement?.blur?.()
    const key = (k) => window.dispatchEvent(new KeyboardEvent('keydown', { key: k, ctrlKey: true, bubbles: true, cancelable: true }))
    key('a')
    await nextFrame()
    const t = performance.now()
    key('d')
    await nextFrame()
    return performance.now() - t
  }, frame)
  await context.close()
  return { rows, paint, select, type, drag, duplicate }
}

// Several fresh pages per size, the sizes taking turns (which goes first changes every round), so
// that a busy spell of the machine falls on both; each time is the median of the samples, shown
// with their spread (lowest to highest), and each ratio the median of the rounds' ratios.
const ROUNDS = Number(process.env.KOLVANE_BENCH_ROUNDS ?? 7)
const state = process.env.KOLVANE_BENCH_LOADED === '1' ? 'loaded' : 'idle'
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b)
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2
}
try {
  await measure(50) // warm-up
  const samples = { 50: [], 5000: [] }
  for (let r = 0; r < ROUNDS; r++) {
    for (const n of r % 2 ? [5000, 50] : [50, 5000]) samples[n].push(await measure(n))
  }
  const missed = []
  const cell = (list, key) => {
    const xs = list.map((x) => x[key])
    const spread = `${Math.min(...xs).toFixed(1)}-${Math.max(...xs).toFixed(1)}`
    return `${median(xs).toFixed(1).padStart(8)} ms (${spread.padStart(13)})`
  }
  const row = (name, key, goal) => {
    // each round's two pages are a pair: the ratio is the median of the pairs' own
    const ratio = median(samples[5000].map((x, r) => x[key] / samples[50][r][key]))
    const met = ratio <= goal
    if (!met) missed.push(`${state} ${name} ${ratio.toFixed(2)}x (goal <= ${goal}x)`)
    console.log(`${name.padEnd(22)} ${cell(samples[50], key)} ${cell(samples[5000], key)}   ratio ${ratio.toFixed(2).padStart(6)}   goal <= ${goal}x${met ? '' : '  MISSED'}`)
  }
  console.log(`${state}: ${ROUNDS} samples per size: median (lowest-highest)`)
  console.log(`${''.padEnd(22)} ${'50 steps'.padStart(28)} ${'5,000 steps'.padStart(28)}`)
  row('time to rows', 'rows', GOALS.rows)
  row('first paint', 'paint', GOALS.paint)
  row('select a row', 'select', GOALS.select)
  row('type one character', 'type', GOALS.type)
  row('drop (move a row)', 'drag', GOALS.drag)
  row('duplicate every step', 'duplicate', GOALS.duplicate)
  console.log(missed.length ? `goals missed: ${missed.join('; ')}` : 'goals: all met')
} finally {
  await browser.close()
  server.close()
}
