// What keeps the editor's window and runs to the editor alone, end to end under Wine: without the
// test variable its browser listens on no TCP port and has no DevToolsActivePort, while the window
// still works (the interface opens the start-up script through the bridge and titles the X window
// after it); with the variable the port is there. Through that port: a breakpoint id that holds a
// control line neither stops nor pauses a run; a 100 MB script open is answered and the editor
// answers the next call; the script copy of a killed editor is gone once the next one starts; a
// killed editor with a 100 MB save under way leaves no browser behind.
//   node tests/editor_guard_test.mjs KOLVANE_EXE
// Needs a started tools/wine-harness with KOLVANE_WINE_CHROMIUM=1.
import { spawn, spawnSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { attach, editorPage, check, closeBrowser, errorOutput, exitCode, failWith, portFile, profileDir, root, sleep, until, untilProfileFree } from './editor_attach.mjs'

const exe = process.argv[2]
const wineDir = process.env.KOLVANE_WINE_DIR || `/tmp/kolvane-wine-${process.getuid()}`
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kolvane-guard-'))
const winPath = (p) => 'Z:' + p.replaceAll('/', '\\')
const unixPath = (w) => /^[Cc]:\\/.test(w) ? path.join(wineDir, 'prefix', 'drive_c', ...w.slice(3).split('\\')) : w

function within(what, promise, ms) {
  let timer
  return Promise.race([promise, new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms)
  })]).finally(() => clearTimeout(timer))
}

const editors = []
function startEditor(args, devtools) {
  const env = { ...process.env, KOLVANE_TEST_DEVTOOLS: devtools ? '1' : '' }
  const child = spawn(path.join(root, 'tools', 'wine-emu'), [exe, ...args],
    { stdio: ['ignore', 'ignore', errorOutput('editor')], env })
  const state = { child, exit: null }
  child.on('exit', (code) => { state.exit = code ?? -1 })
  editors.push(state)
  return state
}
const taskkill = (...which) => spawnSync(path.join(root, 'tools', 'wine-emu'), ['taskkill.exe', '/F', ...which],
  { stdio: 'ignore', timeout: 60000 })

const procWords = (pid) => {
  try { return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0') } catch { return [] }
}
const pids = () => fs.readdirSync('/proc').filter((n) => /^[0-9]+$/.test(n))
// The Chromium processes of the editor's browser, by its profile.
const profileArg = `--user-data-dir=${profileDir('editor')}`
const editorBrowser = () => pids().filter((p) => {
  const w = procWords(p)
  return w[0]?.includes('chromium') && w.includes(profileArg)
})
// The TCP sockets in LISTEN state that any of these processes holds.
function listening(procs) {
  const inodes = new Set()
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let lines = []
    try { lines = fs.readFileSync(table, 'utf8').split('\n').slice(1) } catch { continue }
    for (const l of lines) {
      const f = l.trim().split(/\s+/)
      if (f[3] === '0A') inodes.add(f[9])
    }
  }
  const held = []
  for (const p of procs) {
    let fds = []
    try { fds = fs.readdirSync(`/proc/${p}/fd`) } catch { continue }
    for (const fd of fds) {
      let link = ''
      try { link = fs.readlinkSync(`/proc/${p}/fd/${fd}`) } catch { continue }
      const m = /^socket:\[(\d+)\]$/.exec(link)
      if (m && inodes.has(m[1])) held.push(`${p}:${m[1]}`)
    }
  }
  return held
}
// The titles of the harness display's windows.
function windowNames() {
  const display = ':' + fs.readFileSync(path.join(wineDir, 'display'), 'utf8').trim().replace(/^:/, '')
  const r = spawnSync('xdotool', ['search', '--name', '.'], { encoding: 'utf8', env: { ...process.env, DISPLAY: display } })
  return (r.stdout || '').split('\n').filter(Boolean).map((id) => spawnSync('xdotool', ['getwindowname', id],
    { encoding: 'utf8', env: { ...process.env, DISPLAY: display } }).stdout.trim())
}
const ended = (state) => until('the editor to end', async () => state.exit !== null, 60000).catch(() => false)
const browserGone = () => until('its browser to end', async () => editorBrowser().length === 0, 60000).catch(() => false)

let browser
try {
  await untilProfileFree()
  // no port in normal use, and the window still works
  fs.rmSync(portFile, { force: true })
  const plain = path.join(work, `plain-${process.pid}.brix`)
  fs.copyFileSync(path.join(root, 'examples', 'hello.brix'), plain)
  const quiet = startEditor([winPath(plain)], false)
  const titled = await until('the window titled after the start-up script', async () =>
    windowNames().some((n) => n.includes(path.basename(plain))), 120000).catch(() => false)
  check('without the test variable the window opens the start-up script', titled, windowNames())
  const procs = editorBrowser()
  check('its browser is running', procs.length > 0)
  check('its browser listens on no TCP port', procs.length > 0 && listening(procs).length === 0, listening(procs))
  check('its profile has no DevToolsActivePort', !fs.existsSync(portFile))
  taskkill('/IM', 'Kolvane.exe')
  check('a killed editor takes its window with it', await ended(quiet) && await browserGone(), editorBrowser())

  // with the test variable the port is there
  const tested = startEditor([`guard-${process.pid}.brix`], true)
  browser = await attach()
  check('with the test variable its browser listens on the port',
    listening(editorBrowser()).length > 0 && fs.existsSync(portFile), listening(editorBrowser()))
  const page = await editorPage(browser)
  await page.waitForFunction(() => !!window.__KOLVANE__ && document.readyState === 'complete', null, { timeout: 60000 })
  const winPid = parseInt(new URL(page.url()).searchParams.get('i'), 10)
  const invoke = (name, args, ms = 60000) => within(name, page.evaluate(([n, a]) => window.__KOLVANE__.invoke(n, a).then(
    (value) => ({ value }), (error) => ({ error })), [name, args]), ms)

  // a control line in a breakpoint id, at the start and during the run
  const run = await within('a run with odd breakpoint ids', page.evaluate(async () => {
    const kinds = []
    const offs = []
    const end = new Promise((resolve) => {
      offs.push(window.__KOLVANE__.listen('run-event', (e) => kinds.push(e.kind)))
      offs.push(window.__KOLVANE__.listen('run-end', (e) => resolve(e)))
    })
    const script = { name: 'bp', settings: { stepDelay: 0, showOverlay: false }, steps: [
      { id: 'a', type: 'set', params: { var: 'x', value: '1' } },
      { id: 'w', type: 'wait', params: { seconds: 2 } },
      { id: 'b', type: 'set', params: { var: 'y', value: '2' } }] }
    const started = await window.__KOLVANE__.invoke('run_script', {
      script, path: null, startAt: null, breakpoints: ['zz\nstop', 'a,b', 'zz\npause'], stepMode: false, lang: 'en' })
    const set = await window.__KOLVANE__.invoke('set_breakpoints', { ids: ['zz\nstop', 'zz\r\npause'] })
    const outcome = await end
    for (const off of offs) (await off)()
    return { started, set, outcome, kinds }
  }), 120000)
  check('a run given the breakpoint id "zz\\nstop" runs to its end', run.started === null && run.set === null &&
    run.outcome.ok === true && run.outcome.stopped === false && run.outcome.vars?.y === '2' &&
    !run.kinds.includes('paused'), run)

  // a 100 MB script
  const big = path.join(work, 'big.brix')
  fs.writeFileSync(big, JSON.stringify({ format: 'kolvane', version: 1, name: 'big',
    steps: [{ id: 's1', type: 'set', params: { var: 'x', value: 'v'.repeat(100 * 1024 * 1024) } }] }))
  const opened = await within('the 100 MB open', page.evaluate((p) => window.__KOLVANE__.invoke('open_script', { path: p })
    .then((o) => ({ length: o.script.steps[0].params.value.length }), (error) => ({ error })), winPath(big)), 600000)
    .catch((e) => ({ failed: String(e) }))
  console.log(`the 100 MB open: ${JSON.stringify(opened)}`)
  check('a 100 MB script open is answered', opened.length === 100 * 1024 * 1024 || typeof opened.error === 'string',
    opened)
  check('the editor answers the next call', (await invoke('runner_available', {})).value === true &&
    tested.exit === null)
  fs.rmSync(big, { force: true })

  // a killed editor's script copy
  await page.evaluate(() => window.__KOLVANE__.invoke('run_script', {
    script: { name: 'long', settings: { showOverlay: false }, steps: [{ type: 'wait', params: { seconds: 300 } }] },
    path: null, startAt: null, breakpoints: [], stepMode: false, lang: 'en' }))
  // by its script: the runner of the run before may still be ending, and the editor then removes its copy
  const isLongRun = (file) => {
    try { return JSON.parse(fs.readFileSync(file, 'utf8')).name === 'long' } catch { return false }
  }
  const copy = await until('the run\'s script copy', async () => {
    for (const p of pids()) {
      const w = procWords(p).find((x) => /kolvane-\d+-\d+\.brix$/.test(x) && x.includes(`kolvane-${winPid}-`))
      if (w && isLongRun(unixPath(w))) return unixPath(w)
    }
    return undefined
  }, 60000)
  taskkill('/PID', String(winPid))
  await ended(tested)
  await browser.close().catch(() => {})
  browser = undefined
  check('a killed editor leaves its script copy', fs.existsSync(copy), copy)
  // its browser ends too, a moment later; the next editor then has the same profile
  check('the killed editor\'s browser ends', await browserGone(), editorBrowser())
  const next = startEditor([`next-${process.pid}.brix`], true)
  browser = await attach()
  const nextPage = await until('the next editor\'s page', async () =>
    browser.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith('https://kolvane.localhost/')))
  await nextPage.waitForFunction(() => !!window.__KOLVANE__ && document.readyState === 'complete', null,
    { timeout: 60000 })
  check('the copy is gone after the next start', !fs.existsSync(copy), copy)
  await closeBrowser(browser)
  check('the next editor ends with its window', await ended(next),
    pids().map((p) => procWords(p)).filter((w) => w.some((x) => x.endsWith('Kolvane.exe'))).map((w) => w.join(' ')))
  browser = undefined

  // a killed editor with a 100 MB save under way: its browser ends within 5 s of it (some slack for a
  // busy machine), not minutes later
  const saving = startEditor([`saving-${process.pid}.brix`], true)
  browser = await attach()
  const savePage = await until('the saving editor\'s page', async () =>
    browser.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith('https://kolvane.localhost/')))
  await savePage.waitForFunction(() => !!window.__KOLVANE__ && document.readyState === 'complete', null,
    { timeout: 60000 })
  const savePid = parseInt(new URL(savePage.url()).searchParams.get('i'), 10)
  await savePage.evaluate((p) => {
    const script = { name: 'big', steps: [{ id: 's1', type: 'set', params: { var: 'x', value: 'v'.repeat(100 * 1024 * 1024) } }] }
    window.__bigSave = window.__KOLVANE__.invoke('save_script', { path: p, script }).catch(() => {})
  }, winPath(path.join(work, 'big-save.brix')))
  await sleep(1000)
  taskkill('/PID', String(savePid))
  const savingEnded = await ended(saving)
  await browser.close().catch(() => {})
  browser = undefined
  const gone = await until('the browser to end', async () => editorBrowser().length === 0, 10000).catch(() => false)
  check('a killed editor with a 100 MB save under way leaves no browser', savingEnded && gone, editorBrowser())
} catch (e) {
  failWith(e)
} finally {
  await closeBrowser(browser)
  if (editors.some((e) => e.exit === null)) taskkill('/IM', 'Kolvane.exe')
  await until('leftover editors to end', async () => editors.every((e) => e.exit !== null), 30000).catch(() => {})
  fs.rmSync(work, { recursive: true, force: true })
}
process.exit(exitCode())
