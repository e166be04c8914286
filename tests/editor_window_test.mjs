// The editor window end to end: Kolvane.exe under Wine opens its window in
// Chromium (the harness's launcher at the Edge path); Playwright attaches
// through the editor profile's DevToolsActivePort and drives the page's
// bridge as the interface would.
//   node tests/editor_window_test.mjs KOLVANE_EXE
// Needs a started tools/wine-harness with KOLVANE_WINE_CHROMIUM=1.
import { spawn } from 'node:child_process'
import { createRequire } from 'node:module'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')
const { chromium } = createRequire(path.join(root, 'ui', 'package.json'))('playwright-core')

const exe = process.argv[2]
const wineDir = process.env.KOLVANE_WINE_DIR || `/tmp/kolvane-wine-${process.getuid()}`
const profile = path.join(wineDir, 'prefix', 'drive_c', 'users', os.userInfo().username, 'AppData', 'Local',
  'Kolvane', 'editor')
const portFile = path.join(profile, 'DevToolsActivePort')
const startupArg = 'C:\\scripts\\start here.brix'

const sleep = (ms) => new Promise((r) => setTimeout(r, ms))
let failures = 0
function check(what, ok, detail) {
  if (ok) console.log(`ok   ${what}`)
  else { failures++; console.log(`FAIL ${what}${detail === undefined ? '' : ': ' + JSON.stringify(detail)}`) }
}
async function until(what, fn, ms = 60000) {
  const end = Date.now() + ms
  for (;;) {
    const v = await fn().catch(() => undefined)
    if (v) return v
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`)
    await sleep(200)
  }
}

// A port file left by a browser that has gone would be read first.
async function answers(port) {
  try { return (await fetch(`http://127.0.0.1:${port}/json/version`)).ok } catch { return false }
}
if (fs.existsSync(portFile) && !(await answers(parseInt(fs.readFileSync(portFile, 'utf8'), 10))))
  fs.rmSync(portFile, { force: true })
const editor = spawn(path.join(root, 'tools', 'wine-emu'), [exe, '--flag', startupArg], {
  stdio: ['ignore', 'ignore', 'ignore'],
})
let editorExit = null
editor.on('exit', (code) => { editorExit = code ?? -1 })

let browser
try {
  const port = await until('DevToolsActivePort', async () => {
    const n = parseInt(fs.readFileSync(portFile, 'utf8').split('\n')[0], 10)
    return n > 0 && (await answers(n)) ? n : undefined
  })
  browser = await until('the DevTools endpoint', () => chromium.connectOverCDP(`http://127.0.0.1:${port}`))
  const page = await until('the editor page', async () =>
    browser.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith('https://kolvane.localhost/?i=')))
  await page.waitForFunction(() => !!window.__KOLVANE__ && document.readyState === 'complete', null, { timeout: 60000 })

  const invoke = (name, args) => page.evaluate(([n, a]) => window.__KOLVANE__.invoke(n, a).then(
    (value) => ({ value }), (error) => ({ error })), [name, args])

  // index.html and its module script (which runs only with a script Content-Type)
  await page.waitForFunction(() => !!document.querySelector('#app')?.__vue_app__, null, { timeout: 30000 })
  check('the interface is served from memory', true)
  const blocked = await page.evaluate(async () => {
    const outcome = (p) => p.then((r) => `status ${r.status}`, () => 'failed')
    return [await outcome(fetch('/no-such-file.js')), await outcome(fetch('https://example.com/'))]
  })
  check('every other request fails', blocked.every((b) => b === 'failed'), blocked)
  check('runner_available', (await invoke('runner_available', {})).value === true)
  check('startup_path', (await invoke('startup_path', {})).value === startupArg)
  check('an unknown command is refused', typeof (await invoke('no_such_command', {})).error === 'string')

  // a run: its events in order, then run-end
  const run = await page.evaluate(async () => {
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
  })
  check('run_script answers null', run.started === null, run)
  check('run events in order', JSON.stringify(run.seen.filter((k) => k !== 'log' && k !== 'var')) ===
    JSON.stringify(['start', 'step', 'stepDone', 'step', 'stepDone', 'end']), run.seen)
  check('run-end carries the outcome', run.end.kind === 'outcome' && run.end.ok === true &&
    run.end.vars.y === 'one two', run.end)

  // a frame that is not the main one, and a page of another origin, are refused
  const framed = await page.evaluate(async () => {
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
  })
  check('a bridge call from a child frame is refused', framed.srcdoc.bridge === true &&
    /only the editor's own page/.test(framed.srcdoc.error), framed.srcdoc)
  check('a bridge call from another origin is refused', framed.data.value === undefined &&
    (framed.data.bridge === false || /only the editor's own page/.test(framed.data.error)), framed.data)

  // the close veto: the interface is asked and says no
  await page.evaluate(() => {
    window.__asked = 0
    window.__KOLVANE__.onCloseRequested(() => { window.__asked++; return false })
  })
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
} catch (e) {
  failures++
  console.log(`FAIL ${e.stack || e}`)
} finally {
  if (browser) {
    try {
      const s = await browser.newBrowserCDPSession()
      await s.send('Browser.close')
    } catch (e) { /* already gone */ }
  }
  if (editorExit === null) editor.kill('SIGKILL')
}
process.exit(failures ? 1 : 0)
