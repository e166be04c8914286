// The editor's interface end to end: Kolvane.exe under Wine with its window in Chromium; Playwright
// attaches through the editor profile's DevToolsActivePort and uses the interface as a person would:
// opens examples/hello.brix, runs it, reads the log and the variables, stops at a breakpoint and
// steps on, types a number key by key, saves, exports a program that runs on its own, and closes
// with unsaved changes.
//   node tests/editor_ui_test.mjs KOLVANE_EXE
// Needs a started tools/wine-harness with KOLVANE_WINE_CHROMIUM=1.
import { spawn, spawnSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { attach, check, closeBrowser, exitCode, failWith, portFile, root, sleep, until } from './editor_attach.mjs'

const exe = process.argv[2]
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kolvane-ui-'))
const script = path.join(work, 'hello.brix')
fs.copyFileSync(path.join(root, 'examples', 'hello.brix'), script)
const winPath = (p) => 'Z:' + p.replace(/\//g, '\\')

fs.rmSync(portFile, { force: true })
const editor = spawn(path.join(root, 'tools', 'wine-emu'), [exe, winPath(script)], { stdio: ['ignore', 'ignore', 'ignore'] })
let editorExit = null
editor.on('exit', (code) => { editorExit = code ?? -1 })

let browser
try {
  browser = await attach()
  const page = await until('the editor page', async () =>
    browser.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith('https://kolvane.localhost/')))
  await page.waitForSelector('[data-id="s2"]', { timeout: 60000 })
  check('the start-up script is open', (await page.locator('[role=option]').count()) === 2)
  await page.locator('.topbar [data-lang=en]').click()
  check('the window title names the file', await until('the title', async () => (await page.title()) === 'hello.brix — Kolvane', 10000).catch(() => false), await page.title())

  // a whole run: log lines and the variables
  await page.locator('.statusbar').click()
  await page.keyboard.press('F5')
  await until('the run to finish', async () => /^Finished/.test(await page.locator('.statusbar .status').innerText()))
  const log = await page.locator('.bottom .line').allInnerTexts()
  check('the log shows both steps and the end', log.some((l) => l.includes('1  ')) && log.some((l) => l.includes('2  ')) &&
    log.some((l) => l.includes('Finished')), log)
  await page.locator('.bottom [data-tab=vars]').click()
  const vars = await until('the greeting among the variables', async () => {
    const text = await page.locator('.bottom .vars').innerText()
    return text.includes('Hello from Kolvane') && text
  }, 30000).catch(() => page.locator('.bottom .vars').innerText())
  check('the variables tab shows the greeting', vars.includes('Hello from Kolvane'), vars)

  // Run again the moment the run has ended: the back end takes it although the last runner may
  // still be on its way out, and the log fills with the new run's own lines
  await page.locator('.bottom [data-tab=log]').click()
  await page.locator('.statusbar').click()
  await page.keyboard.press('F5')
  await until('the run to start', async () => !(await page.locator('.bottom .line').allInnerTexts()).some((l) => l === log.find((x) => x.includes('Finished'))))
  const firstEnd = await until('the run to finish', async () =>
    (await page.locator('.bottom .line').allInnerTexts()).find((l) => l.includes('Finished')))
  await page.keyboard.press('F5')
  const second = await until('the second run to finish', async () => {
    const lines = await page.locator('.bottom .line').allInnerTexts()
    const end = lines.find((l) => l.includes('Finished'))
    return end && end !== firstEnd && lines
  }, 60000).catch(() => null)
  const toasts = await page.locator('.toast').allInnerTexts()
  check('a run right after a run starts and shows its own events',
    !!second && second.some((l) => l.includes('1  ')) && second.some((l) => l.includes('2  ')) && toasts.length === 0,
    { second, toasts, firstEnd })

  // a breakpoint on step 2: the run halts there, F10 runs it
  await page.locator('[data-id="s2"] .num').click()
  const paused = async () => (await page.locator('[data-id="s2"] .status').allInnerTexts()).join() === 'Paused'
  await page.keyboard.press('F5')
  await until('the pause at step 2', paused)
  check('the paused step is selected', await until('the paused step to be selected', async () =>
    (await page.locator('[data-id="s2"]').getAttribute('aria-selected')) === 'true', 30000).catch(() => false))
  await page.keyboard.press('F10')
  await until('the run to finish after the step', async () => /^Finished/.test(await page.locator('.statusbar .status').innerText()))
  check('the stepped run finished', true)

  // an edit, then Ctrl+S writes the file
  await page.locator('[data-id="s1"]').click()
  await page.locator('[data-field="value"] input').fill('Hi from {{who}}')
  // a number typed key by key: the field keeps what was typed, not the fallback of an emptied field
  await page.locator('.topbar .file').click()
  const delay = page.locator('#set-stepDelay')
  await delay.click()
  await page.keyboard.press('End')
  await page.keyboard.press('Backspace')
  await page.keyboard.type('50')
  check('the pause field shows what was typed', (await delay.inputValue()) === '50', await delay.inputValue())
  await page.keyboard.press('Escape')
  await page.locator('.settings').waitFor({ state: 'detached' })
  await page.keyboard.press('Control+s')
  const saved = () => JSON.parse(fs.readFileSync(script, 'utf8'))
  await until('the save', async () => saved().steps[0].params.value === 'Hi from {{who}}')
  check('the saved file holds the edits', saved().settings.stepDelay === 50, saved().settings)
  // the file is written before the save's answer reaches the page
  check('the unsaved dot is gone', await until('the unsaved dot to go',
    async () => (await page.locator('.topbar .dirty').count()) === 0, 30000).catch(() => false))

  // export a program and run it on its own
  const out = path.join(work, 'hello.exe')
  await page.locator('[data-cmd="export"]').click()
  await page.locator('.export input[value=exe]').check()
  await page.locator('#export-path').fill(winPath(out))
  await page.locator('.export [data-role="export"]').click()
  await until('the exported program', async () => fs.existsSync(out) && fs.statSync(out).size > 100000, 60000)
  const ran = spawnSync(path.join(root, 'tools', 'wine-emu'), [out], { timeout: 120000 })
  check('the exported program runs on its own', ran.status === 0, { status: ran.status })

  // closing with unsaved changes asks first; cancel keeps the window, don't save lets it go
  await page.locator('[data-field="value"] input').fill('changed')
  await page.mouse.click(600, 300)
  // Playwright accepts a beforeunload question itself when nobody listens
  // for dialogs, racing the editor's own answer; the editor must answer.
  page.on('dialog', () => {})
  page.close({ runBeforeUnload: true }).catch(() => {})
  await page.locator('.save-changes').waitFor({ timeout: 30000 })
  check('a close with unsaved changes asks', true)
  await page.locator('.save-changes [data-answer=cancel]').click()
  await sleep(1000)
  check('cancel keeps the window', !page.isClosed() && editorExit === null)
  page.close({ runBeforeUnload: true }).catch(() => {})
  await page.locator('.save-changes').waitFor({ timeout: 30000 })
  await page.locator('.save-changes [data-answer=discard]').click()
  await until('the editor to end', async () => editorExit !== null, 60000).catch(() => {})
  check('the editor ends after don\'t save', editorExit === 0, editorExit)
  check('the file keeps the saved text', JSON.parse(fs.readFileSync(script, 'utf8')).steps[0].params.value === 'Hi from {{who}}')
} catch (e) {
  failWith(e)
} finally {
  await closeBrowser(browser)
  if (editorExit === null) editor.kill('SIGKILL')
  fs.rmSync(work, { recursive: true, force: true })
}
process.exit(exitCode())
