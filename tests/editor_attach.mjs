// What the editor's end-to-end tests share: the editor profile under the harness's prefix, the
// checks and their count, polling with a deadline, and Playwright attached to the editor's
// Chromium through the profile's DevToolsActivePort. The editor drives its window over a pipe
// and opens that port only for tests: every editor these tests start (with this process's
// environment) is asked to, here.
import { spawn } from 'node:child_process'
import { createRequire } from 'node:module'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')
const { chromium } = createRequire(path.join(root, 'ui', 'package.json'))('playwright-core')

process.env.KOLVANE_TEST_DEVTOOLS = '1'

const wineDir = process.env.KOLVANE_WINE_DIR || `/tmp/kolvane-wine-${process.getuid()}`
// Editors that run at once each have a profile of their own: "editor", then "editor-2", ...
export const profileDir = (name = 'editor') => path.join(wineDir, 'prefix', 'drive_c', 'users',
  os.userInfo().username, 'AppData', 'Local', 'Kolvane', name)
export const portFileOf = (name) => path.join(profileDir(name), 'DevToolsActivePort')
export const profile = profileDir('editor')
export const portFile = portFileOf('editor')
// The environment of an editor that tests attach to: the one that keeps its DevTools port open.
export const attachableEnv = (env = process.env) => ({ ...env, KOLVANE_TEST_DEVTOOLS: '1' })

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

let failures = 0
export function check(what, ok, detail) {
  if (ok) console.log(`ok   ${what}`)
  else { failures++; console.log(`FAIL ${what}${detail === undefined ? '' : ': ' + JSON.stringify(detail)}`) }
}
// A test that ended by an exception.
export function failWith(e) {
  failures++
  console.log(`FAIL ${e.stack || e}`)
}

// The error output of a program a test starts, for its `stdio`: a file of its own, shown in the
// log when the test fails, so that a start that failed says why (tools/wine-emu writes it there).
// Not a pipe: a program that the editor left running would hold it open, and this test with it.
const errorLogs = []
export function errorOutput(name) {
  const file = path.join(os.tmpdir(), `kolvane-errors-${process.pid}-${errorLogs.length + 1}-${name}.log`)
  errorLogs.push(file)
  return fs.openSync(file, 'w')
}
export function exitCode() {
  for (const file of errorLogs) {
    const text = failures ? fs.readFileSync(file, 'utf8').trim() : ''
    if (text) console.log(`error output of ${path.basename(file)}:\n${text}`)
    fs.rmSync(file, { force: true })
  }
  return failures ? 1 : 0
}

export async function until(what, fn, ms = 60000) {
  const end = Date.now() + ms
  for (;;) {
    const v = await fn().catch(() => undefined)
    if (v) return v
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`)
    await sleep(200)
  }
}

export async function devtoolsAnswers(port) {
  try { return (await fetch(`http://127.0.0.1:${port}/json/version`)).ok } catch { return false }
}

// Whether no browser runs on the profile. Chromium's SingletonLock there names "HOST-PID" while
// it runs, and outlives only a browser that was killed. A browser closes its DevTools port well
// before it has ended (on a loaded machine, seconds before): an editor started meanwhile finds
// the profile taken (its browser would hand the window to the one still ending) and rightly
// takes the next one, "editor-2", where attach('editor') would never find it.
export function profileFree(name = 'editor') {
  let holder
  try { holder = fs.readlinkSync(path.join(profileDir(name), 'SingletonLock')) } catch { return true }
  const pid = parseInt(holder.slice(holder.lastIndexOf('-') + 1), 10)
  let stat
  try { stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8') } catch { return true }
  return /^\S+ \(.*\) Z/s.test(stat)  // ended, not yet reaped
}

// Waits until no browser runs on the profile, so that the editor a test starts next takes that
// profile: the browser of a test that has just ended may still be ending.
export async function untilProfileFree(name = 'editor') {
  await until(`the browser on the ${name} profile to end`, async () => profileFree(name), 60000)
}

// Playwright on the editor's browser, once the port file names a DevTools endpoint that answers.
export async function attach(profile = 'editor') {
  const port = await until('DevToolsActivePort', async () => {
    const n = parseInt(fs.readFileSync(portFileOf(profile), 'utf8').split('\n')[0], 10)
    return n > 0 && (await devtoolsAnswers(n)) ? n : undefined
  })
  return until('the DevTools endpoint', () => chromium.connectOverCDP(`http://127.0.0.1:${port}`))
}

// The editor's page in its browser, once it is there.
export const editorPage = (browser) => until('the editor page', async () =>
  browser.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith('https://kolvane.localhost/')))

// Closes the editor's browser unless it has gone already.
export async function closeBrowser(browser) {
  if (!browser) return
  try {
    const s = await browser.newBrowserCDPSession()
    await s.send('Browser.close')
  } catch (e) { /* already gone */ }
}

// Starts the editor under Wine with `args` (its DevTools port open), gives its page to `body` once
// the page is there, and returns what `body` returns once the editor's browser is closed and the
// editor has ended (or, after a minute, been killed).
export async function withEditorPage(exe, args, body) {
  await untilProfileFree()
  fs.rmSync(portFile, { force: true })
  const editor = spawn(path.join(root, 'tools', 'wine-emu'), [exe, ...args],
    { stdio: ['ignore', 'ignore', 'ignore'], env: attachableEnv() })
  let browser
  try {
    browser = await attach()
    return await body(await editorPage(browser))
  } finally {
    await closeBrowser(browser)
    await until('the editor to end', async () => editor.exitCode !== null, 60000).catch(() => editor.kill('SIGKILL'))
  }
}
