// The editor window end to end: Kolvane.exe under Wine opens its window in
// Chromium (the harness's launcher at the Edge path); Playwright attaches
// through the editor profile's DevToolsActivePort (opened for tests only)
// and drives the page's bridge as the interface would.
//   node tests/editor_window_test.mjs KOLVANE_EXE
// Needs a started tools/wine-harness with KOLVANE_WINE_CHROMIUM=1.
import { spawn, spawnSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { attach, attachableEnv, check, closeBrowser, devtoolsAnswers, errorOutput, exitCode, failWith, portFile, profile, root, sleep, until, untilProfileFree } from './editor_attach.mjs'

const exe = process.argv[2]
const startupArg = `C:\\scripts\\start here ${process.pid}.brix`

// A promise that fails after `ms`, so that no step can hang the test.
function within(what, promise, ms = 60000) {
  let timer
  return Promise.race([promise, new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms)
  })]).finally(() => clearTimeout(timer))
}
await untilProfileFree()
// A port file left by a browser that has gone would be read first.
if (fs.existsSync(portFile) && !(await devtoolsAnswers(parseInt(fs.readFileSync(portFile, 'utf8'), 10))))
  fs.rmSync(portFile, { force: true })
// The native dialogs answer from a file (the editor's test hook).
const dialogFile = path.join(os.tmpdir(), `kolvane-dialogs-${process.pid}.txt`)
fs.writeFileSync(dialogFile, 'ok\nC:\\picked\\a.brix\n\n')
fs.rmSync(dialogFile + '.shown', { force: true })
const env = attachableEnv({ ...process.env, KOLVANE_TEST_DIALOGS: 'Z:' + dialogFile.replaceAll('/', '\\') })
// A profile in which the user once answered "Block" to the page's clipboard question.
const prefsFile = path.join(profile, 'Default', 'Preferences')
let prefs = {}
try { prefs = JSON.parse(fs.readFileSync(prefsFile, 'utf8')) } catch { /* a new profile */ }
prefs.profile ??= {}
prefs.profile.content_settings ??= {}
prefs.profile.content_settings.exceptions ??= {}
prefs.profile.content_settings.exceptions.clipboard = {
  'https://kolvane.localhost:443,*': { last_modified: '13370000000000000', setting: 2 } }
fs.mkdirSync(path.dirname(prefsFile), { recursive: true })
fs.writeFileSync(prefsFile, JSON.stringify(prefs))

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kolvane-window-'))
const winPath = (p) => 'Z:' + p.replaceAll('/', '\\')
const editors = []
function startEditor(arg) {
  const child = spawn(path.join(root, 'tools', 'wine-emu'), [exe, '--flag', arg], {
    stdio: ['ignore', 'ignore', errorOutput('editor')], env })
  const state = { child, exit: null, winPid: null }
  child.on('exit', (code) => { state.exit = code ?? -1 })
  editors.push(state)
  return state
}
// Ending wine's own process leaves the Windows program running: a leftover
// editor is ended by its Windows process id (in its page's address), else
// by its image name inside this test's own prefix.
function endLeftovers() {
  for (const e of editors) {
    if (e.exit !== null) continue
    const which = e.winPid ? ['/PID', String(e.winPid)] : ['/IM', 'Kolvane.exe']
    spawn(path.join(root, 'tools', 'wine-emu'), ['taskkill.exe', '/F', ...which], { stdio: 'ignore' })
  }
}
const pidOf = (url) => parseInt(new URL(url).searchParams.get('i'), 10)
const browserPort = () => parseInt(fs.readFileSync(portFile, 'utf8'), 10)
// The Unix processes of the runners an editor started: a wine process's
// command line holds the Windows one's words, among them the run's script
// copy, named after the editor's process id.
function runnersOf(editorWinPid) {
  const found = []
  for (const pid of fs.readdirSync('/proc').filter((n) => /^[0-9]+$/.test(n))) {
    let words
    try { words = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0') } catch { continue }
    if (words.includes('--events') && words.some((w) => w.includes(`kolvane-${editorWinPid}-`) && w.endsWith('.brix')))
      found.push(pid)
  }
  return found
}
const first = startEditor(startupArg)
const editor = first.child
let editorExit = null
editor.on('exit', (code) => { editorExit = code ?? -1 })

let browser
try {
  browser = await attach()
  // The page of the editor started with `arg`: windows of other editors, or
  // of editors that ended without closing them, are not this test's.
  const editorPage = (arg) => until(`the page of the editor for ${arg}`, async () => {
    for (const p of browser.contexts().flatMap((c) => c.pages())) {
      if (!p.url().startsWith('https://kolvane.localhost/?i=')) continue
      const path = await within('startup_path', p.evaluate(() => window.__KOLVANE__?.invoke('startup_path', {})),
        5000).catch(() => undefined)
      if (path === arg) return p
    }
    return undefined
  })
  const page = await editorPage(startupArg)
  first.winPid = pidOf(page.url())
  await page.waitForFunction(() => !!window.__KOLVANE__ && document.readyState === 'complete', null, { timeout: 60000 })

  const invoke = (name, args) => within(name, page.evaluate(([n, a]) => window.__KOLVANE__.invoke(n, a).then(
    (value) => ({ value }), (error) => ({ error })), [name, args]))

  // index.html and its module script (which runs only with a script Content-Type)
  await page.waitForFunction(() => !!document.querySelector('#app')?.__vue_app__, null, { timeout: 30000 })
  check('the interface is served from memory', true)
  const clipboard = await page.evaluate(async () => Promise.all(['clipboard-read', 'clipboard-write'].map((name) =>
    navigator.permissions.query({ name }).then((p) => p.state))))
  check('the page may use the clipboard although the profile stored "Block"', clipboard.join() === 'granted,granted', clipboard)
  const blocked = await page.evaluate(async () => {
    const outcome = (p) => p.then((r) => `status ${r.status}`, () => 'failed')
    return [await outcome(fetch('/no-such-file.js')), await outcome(fetch('https://example.com/'))]
  })
  check('every other request fails', blocked.every((b) => b === 'failed'), blocked)
  check('runner_available', (await invoke('runner_available', {})).value === true)
  check('startup_path', (await invoke('startup_path', {})).value === startupArg)
  check('an unknown command is refused', typeof (await invoke('no_such_command', {})).error === 'string')

  // a run: its events in order, then run-end
  const run = await within('a run', page.evaluate(async () => {
    const seen = []
    const offs = []
    const ended = new Promise((resolve) => {
      offs.push(window.__KOLVANE__.listen('run-event', (e) => seen.push(e.kind)))
      offs.push(window.__KOLVANE__.listen('run-end', (e) => resolve(e)))
    })
    const script = { name: 'w', settings: { stepDelay: 0, showOverlay: false }, steps: [
      { id: 'a', type: 'set', params: { var: 'x', value: 'one' } },
      { id: 'b', type: 'set', params: { var: 'y', value: '{{x}} two' } }] }
    const started = await window.__KOLVANE__.invoke('run_script', {
      script, path: null, startAt: null, breakpoints: [], stepMode: false, lang: 'en' })
    const end = await ended
    for (const off of offs) (await off)()
    return { started, seen, end }
  }))
  check('run_script answers null', run.started === null, run)
  check('run events in order', JSON.stringify(run.seen.filter((k) => k !== 'log' && k !== 'var')) ===
    JSON.stringify(['start', 'step', 'stepDone', 'step', 'stepDone', 'end']), run.seen)
  check('run-end carries the outcome', run.end.kind === 'outcome' && run.end.ok === true &&
    run.end.vars.y === 'one two', run.end)

  // calls whose arguments the JSON reader would refuse are still answered
  const odd = await invoke('save_script', { path: winPath(path.join(work, 'odd.brix')), script: { name: 'a\ud800b' } })
  check('a lone surrogate is read as U+FFFD', odd.value === null &&
    JSON.parse(fs.readFileSync(path.join(work, 'odd.brix'), 'utf8')).name === 'a\ufffdb', odd)
  check('a command after it still works', (await invoke('runner_available', {})).value === true)

  // a save on a full disk fails and leaves neither a partial file nor a changed target
  const full = path.join(os.tmpdir(), `kolvane-full-${process.pid}`)
  fs.mkdirSync(full, { recursive: true })
  if (spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=64k', 'tmpfs', full]).status === 0) {
    try {
      fs.writeFileSync(path.join(full, 'big.brix'), 'old')
      const big = { name: 'big', steps: [{ type: 'set', params: { var: 'x', value: 'v'.repeat(200000) } }] }
      const saved = await invoke('save_script', { path: winPath(path.join(full, 'big.brix')), script: big })
      check('a save on a full disk fails', /\(os error \d+\)/.test(saved.error), saved)
      check('a failed save leaves no temporary file and the old file', JSON.stringify(fs.readdirSync(full)) ===
        '["big.brix"]' && fs.readFileSync(path.join(full, 'big.brix'), 'utf8') === 'old', fs.readdirSync(full))
    } finally {
      spawnSync('umount', [full])
    }
  } else {
    console.log('skip a save on a full disk: no tmpfs can be mounted here')
  }
  fs.rmSync(full, { recursive: true, force: true })

  // a frame that is not the main one, and a page of another origin, are refused
  const framed = await within('the framed calls', page.evaluate(async () => {
    const tryIn = (attrs) => new Promise((resolve) => {
      const f = document.createElement('iframe')
      Object.assign(f, attrs)
      window.addEventListener('message', function on(e) {
        if (e.source !== f.contentWindow) return
        window.removeEventListener('message', on)
        resolve(e.data)
        f.remove()
      })
      document.body.appendChild(f)
    })
    const body = '<script>const b = window.__KOLVANE__;' +
      'if (!b) parent.postMessage({ bridge: false }, "*");' +
      'else b.invoke("runner_available", {}).then((v) => parent.postMessage({ bridge: true, value: v }, "*"),' +
      '(e) => parent.postMessage({ bridge: true, error: String(e) }, "*"));<\/script>'
    return { srcdoc: await tryIn({ srcdoc: body }), data: await tryIn({ src: 'data:text/html,' + encodeURIComponent(body) }) }
  }))
  check('a bridge call from a child frame is refused', framed.srcdoc.bridge === true &&
    /only the editor's own page/.test(framed.srcdoc.error), framed.srcdoc)
  check('a bridge call from another origin is refused', framed.data.value === undefined &&
    (framed.data.bridge === false || /only the editor's own page/.test(framed.data.error)), framed.data)

  // alert and confirm as message boxes, open and save dialogs
  const dialogs = await within('the dialogs', page.evaluate(async () => {
    const confirmed = await window.confirm('Sure?')
    window.alert('hello')
    const opened = await window.__KOLVANE__.invoke('host:open_dialog', { filters: [{ name: 'Kolvane', extensions: ['brix'] }] })
    const saved = await window.__KOLVANE__.invoke('host:save_dialog', { defaultPath: 'x.brix', filters: [] })
    return { confirmed, opened, saved }
  }))
  check('confirm answers a promise of the choice', dialogs.confirmed === true, dialogs)
  check('the open dialog answers the chosen path', dialogs.opened === 'C:\\picked\\a.brix', dialogs)
  check('a cancelled save dialog answers null', dialogs.saved === null, dialogs)
  check('alert and confirm show their texts', await until('the alert', async () =>
    fs.readFileSync(dialogFile + '.shown', 'utf8') === 'Sure?\nhello\n', 30000).catch(() => false))

  // a second editor beside the first: a browser, a profile and a window of its own
  const secondArg = `second-${process.pid}.brix`
  const second = startEditor(secondArg)
  const secondBrowser = await attach('editor-2')
  const other = await until(`the page of the editor for ${secondArg}`, async () =>
    secondBrowser.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith('https://kolvane.localhost/?i=')))
  second.winPid = pidOf(other.url())
  await other.waitForFunction(() => !!window.__KOLVANE__, null, { timeout: 60000 })
  check('a second editor has its own page', other.url() !== page.url(), [other.url(), page.url()])
  check('each editor answers for itself', (await within('startup_path', other.evaluate(() =>
    window.__KOLVANE__.invoke('startup_path', {})))) === secondArg &&
    (await invoke('startup_path', {})).value === startupArg)
  check('the first editor\'s browser has no page of the second', browser.contexts().flatMap((c) => c.pages())
    .every((p) => p.url() !== other.url()))
  await other.close()
  await until('the second editor to end', async () => second.exit !== null, 60000).catch(() => {})
  await secondBrowser.close().catch(() => {})
  check('closing one window ends only its editor', second.exit === 0 && editorExit === null, [second.exit, editorExit])

  // a navigation is no close: away from the interface it is refused, a reload reloads
  page.on('dialog', () => {})
  await page.evaluate(() => {
    window.__before = true
    window.__KOLVANE__.onCloseRequested(() => { window.__askedBeforeReload = true; return true })
  })
  await page.mouse.click(10, 10)  // the page must have had a user gesture to be asked
  await page.evaluate(() => { location.href = 'https://example.com/' })
  await page.goto('https://example.com/', { timeout: 10000 }).catch(() => {})
  await sleep(1000)
  check('a navigation away is refused and the editor stays', editorExit === null &&
    page.url().startsWith('https://kolvane.localhost/') && (await page.evaluate(() => window.__before)) === true,
  [editorExit, page.url()])
  await page.mouse.click(10, 10)
  page.reload({ timeout: 30000 }).catch(() => {})
  const reloaded = await until('the reloaded interface', async () => {
    const fresh = await page.evaluate(() => window.__before === undefined && !!window.__KOLVANE__).catch(() => false)
    return fresh && (await invoke('startup_path', {})).value === startupArg
  }, 60000).catch(() => false)
  check('a reload reloads the interface and the editor stays', reloaded && editorExit === null, editorExit)
  // The reloaded interface reopens its document (a file that is not there: an error toast) and
  // only then takes the close question; the handler below must come after the interface's own.
  await until('the reloaded interface to open its document', () =>
    page.evaluate(() => document.querySelectorAll('.toast').length > 0), 30000).catch(() => {})

  // the close veto: the interface is asked and says no
  await page.evaluate(() => {
    window.__asked = 0
    window.__KOLVANE__.onCloseRequested(() => { window.__asked++; return false })
  })
  // Playwright would answer a beforeunload question itself when nobody
  // listens for dialogs; the editor must be the one that answers.
  page.on('dialog', () => {})
  await page.mouse.click(10, 10)  // a page without a user gesture is never asked before closing
  await page.close({ runBeforeUnload: true })
  check('a close asks the interface', await until('the close question',
    () => page.evaluate(() => window.__asked === 1), 30000).catch(() => false))
  await sleep(1000)
  check('a vetoed close leaves the window', !page.isClosed() && editorExit === null)

  // allowed: the window goes and the editor ends with it
  await page.evaluate(() => window.__KOLVANE__.onCloseRequested(() => true))
  await page.close({ runBeforeUnload: true })
  await until('the editor to end', async () => editorExit !== null, 60000).catch(() => {})
  check('the editor ends with its window', editorExit === 0, editorExit)

  // a back end that is killed takes its window and its runners with it
  // (a fresh browser, so that the editor's own launcher holds the window)
  const gone = async () => !(await devtoolsAnswers(browserPort()))
  if (!(await until('the browser to end with its last window', gone, 30000).catch(() => false))) {
    await closeBrowser(browser)
    await until('the browser to end', gone, 30000)
  }
  await browser.close().catch(() => {})
  browser = undefined
  // Only once that browser has ended is the profile free for the next editor.
  await untilProfileFree()
  const killedArg = `killed-${process.pid}.brix`
  const killed = startEditor(killedArg)
  browser = await attach()
  const killedPage = await editorPage(killedArg)
  killed.winPid = pidOf(killedPage.url())
  await killedPage.waitForFunction(() => !!window.__KOLVANE__, null, { timeout: 60000 })
  const started = await within('a long run', killedPage.evaluate(() => window.__KOLVANE__.invoke('run_script', {
    script: { name: 'long', settings: { showOverlay: false }, steps: [{ type: 'wait', params: { seconds: 300 } }] },
    path: null, startAt: null, breakpoints: [], stepMode: false, lang: 'en' }).then((v) => ({ v }), (e) => ({ e }))))
  const runners = () => runnersOf(killed.winPid)
  check('the long run has started', started.v === null && (await until('its runner', async () => runners().length > 0,
    30000).catch(() => false)), started)
  const port = browserPort()
  spawn(path.join(root, 'tools', 'wine-emu'), ['taskkill.exe', '/F', '/PID', String(killed.winPid)], { stdio: 'ignore' })
  check('the window ends with its killed back end', await until('the window to end',
    async () => killedPage.isClosed() || !(await devtoolsAnswers(port)), 60000).catch(() => false))
  check('the runner ends with its killed editor', await until('the runner to end',
    async () => runners().length === 0, 60000).catch(() => false), runners())

  // a script value nested 3,000 deep is answered, and the editor goes on
  await browser.close().catch(() => {})
  await untilProfileFree()
  const deepArg = `deep-${process.pid}.brix`
  const deepEditor = startEditor(deepArg)
  browser = await attach()
  const deepPage = await editorPage(deepArg)
  deepEditor.winPid = pidOf(deepPage.url())
  await deepPage.waitForFunction(() => !!window.__KOLVANE__, null, { timeout: 60000 })
  const deep = await within('a 3,000-deep save', deepPage.evaluate((target) => {
    let step = { type: 'if', params: {}, children: [] }
    for (let i = 0; i < 3000; i++) step = { type: 'if', params: {}, children: [step] }
    return window.__KOLVANE__.invoke('save_script', { path: target, script: { name: 'deep', steps: [step] } })
      .then((value) => ({ value }), (error) => ({ error }))
  }, winPath(path.join(work, 'deep.brix')))).catch((e) => ({ failed: String(e) }))
  check('a 3,000-deep save is answered', 'value' in deep || typeof deep.error === 'string', deep)
  check('a command after it still works', (await within('runner_available', deepPage.evaluate(() =>
    window.__KOLVANE__.invoke('runner_available', {}))).catch(() => false)) === true)
} catch (e) {
  failWith(e)
} finally {
  await closeBrowser(browser)
  endLeftovers()
  await until('leftover editors to end', async () => editors.every((e) => e.exit !== null), 30000).catch(() => {})
  fs.rmSync(work, { recursive: true, force: true })
  fs.rmSync(dialogFile, { force: true })
  fs.rmSync(dialogFile + '.shown', { force: true })
}
process.exit(exitCode())
