// The editor's interface end to end: Kolvane.exe under Wine with its window in Chromium; Playwright
// attaches through the editor profile's DevToolsActivePort and uses the interface as a person would:
// opens examples/hello.brix, copies and pastes a step in a fresh profile without the browser's
// question, runs it, reads the log and the variables, stops at a breakpoint and steps on, types a
// number key by key, saves, opens, saves and runs the deepest script a file may hold and keeps it
// open over a reload, takes no edit while the Open dialog is up, saves and exports under the longest
// name a file may have, exports a program that runs on its own, and closes with unsaved changes.
//   node tests/editor_ui_test.mjs KOLVANE_EXE
// Needs a started tools/wine-harness with KOLVANE_WINE_CHROMIUM=1.
import { spawn, spawnSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { attach, editorPage, attachableEnv, check, closeBrowser, errorOutput, exitCode, failWith, profile, root, sleep, until, untilProfileFree } from './editor_attach.mjs'

const exe = process.argv[2]
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kolvane-ui-'))
const script = path.join(work, 'hello.brix')
fs.copyFileSync(path.join(root, 'examples', 'hello.brix'), script)
const winPath = (p) => 'Z:' + p.replace(/\//g, '\\')
// 62 loops around a wait without params: as deep as a script file may nest, 127 levels
const deep = path.join(work, 'deep.brix')
let deepSteps = [{ type: 'wait', enabled: true }]
for (let i = 0; i < 62; i++) deepSteps = [{ type: 'loop', children: deepSteps }]
fs.writeFileSync(deep, JSON.stringify({ format: 'kolvane', version: 1, name: 'deep',
  settings: { stepDelay: 0, showOverlay: false }, steps: deepSteps }))
// The open dialogs answer from a file (the editor's test hook): the deep script, then hello again.
const dialogFile = path.join(work, 'dialogs.txt')
fs.writeFileSync(dialogFile, `${winPath(deep)}\n${winPath(script)}\n`)

// A fresh profile, as a new user has: no answer to any permission question stored.
await untilProfileFree()
fs.rmSync(profile, { recursive: true, force: true })
const editor = spawn(path.join(root, 'tools', 'wine-emu'), [exe, winPath(script)], {
  stdio: ['ignore', 'ignore', errorOutput('editor')], env: attachableEnv({ ...process.env, KOLVANE_TEST_DIALOGS: winPath(dialogFile) }) })
let editorExit = null
editor.on('exit', (code) => { editorExit = code ?? -1 })

let browser
try {
  browser = await attach()
  const page = await editorPage(browser)
  await page.waitForSelector('[data-id="s2"]', { timeout: 60000 })
  check('the start-up script is open', (await page.locator('[role=option]').count()) === 2)
  await page.locator('.topbar [data-lang=en]').click()
  check('the window title names the file', await until('the title', async () => (await page.title()) === 'hello.brix — Kolvane', 10000).catch(() => false), await page.title())

  // copy and paste on first use: the browser asks nothing, the pasted step is there at once, and no
  // toast says that the clipboard could not be read
  await page.locator('[data-id="s1"]').click()
  await page.keyboard.press('Control+c')
  await page.keyboard.press('Control+v')
  const pasted = await until('the pasted step', async () => (await page.locator('[role=option]').count()) === 3, 10000)
    .catch(() => false)
  check('a paste in a fresh profile needs no permission', pasted && (await page.locator('.toast').count()) === 0,
    await page.locator('.toast').allInnerTexts())
  await page.keyboard.press('Control+z')
  await until('the undone paste', async () => (await page.locator('[role=option]').count()) === 2, 10000)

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

  // a reload is no close: the interface comes back with its document, and the editor stays
  // Playwright accepts a beforeunload question itself when nobody listens
  // for dialogs, racing the editor's own answer; the editor must answer.
  page.on('dialog', () => {})
  await page.mouse.click(600, 300)
  page.reload({ timeout: 30000 }).catch(() => {})
  const back = await until('the reloaded document', async () => {
    if (!(await page.locator('[data-id="s1"]').count())) return false
    await page.locator('[data-id="s1"]').click()
    return (await page.locator('[data-field="value"] input').inputValue()) === 'Hi from {{who}}'
  }, 60000).catch(() => false)
  check('a reload brings the interface back with its document', back && editorExit === null, editorExit)
  // with unsaved changes a reload asks first, and cancel keeps them
  await page.locator('[data-field="value"] input').fill('unsaved')
  await page.mouse.click(600, 300)
  page.reload({ timeout: 30000 }).catch(() => {})
  const asked = await page.locator('.save-changes').waitFor({ timeout: 30000 }).then(() => true, () => false)
  check('a reload with unsaved changes asks', asked)
  if (asked) await page.locator('.save-changes [data-answer=cancel]').click()
  await sleep(1000)
  check('cancel keeps the unsaved changes', editorExit === null &&
    (await page.locator('[data-field="value"] input').inputValue()) === 'unsaved')
  await page.locator('[data-field="value"] input').fill('Hi from {{who}}')
  await page.keyboard.press('Control+s')
  await until('the unsaved dot to go again', async () => (await page.locator('.topbar .dirty').count()) === 0, 30000)

  // a second file by Ctrl+O, the deepest a file may be: it saves, the runner runs what was saved,
  // and a reload keeps it open rather than the file named on the command line
  await page.locator('.statusbar').click()
  await page.keyboard.press('Control+o')
  check('the deepest script opens', await until('the deep script', async () => (await page.title()) === 'deep.brix — Kolvane',
    30000).catch(() => false), await page.title())
  await page.keyboard.press('Control+s')
  const deepSaved = await until('the deep script saved', async () => fs.readFileSync(deep, 'utf8').includes('"params": {}'), 30000)
    .catch(() => false)
  check('the deepest script saves', deepSaved, await page.locator('.toast').allInnerTexts())
  const runner = path.join(path.dirname(exe), 'kolvane-run.exe')
  const deepRun = spawnSync(path.join(root, 'tools', 'wine-emu'), [runner, winPath(deep)], { timeout: 120000 })
  check('the runner runs the saved deepest script', deepRun.status === 0,
    { status: deepRun.status, out: String(deepRun.stdout), err: String(deepRun.stderr) })
  await page.evaluate(() => { window.__beforeReload = true })
  await page.mouse.click(600, 300)
  page.reload({ timeout: 30000 }).catch(() => {})
  check('a reload keeps the second file open', await until('the reloaded deep script', async () =>
    (await page.evaluate(() => window.__beforeReload === undefined)) && (await page.title()) === 'deep.brix — Kolvane',
  60000).catch(() => false), await page.title())
  await page.locator('.statusbar').click()
  await page.keyboard.press('Control+o')
  await until('hello again', async () => (await page.title()) === 'hello.brix — Kolvane', 30000)
  await page.locator('[data-id="s1"]').click()

  // while the Open dialog is up the page takes no edit and says what it waits on; its answer then
  // opens the file
  fs.writeFileSync(dialogFile, 'wait\n')
  const valueField = page.locator('[data-field="value"] input')
  const before = await valueField.inputValue()
  await valueField.click()
  await page.keyboard.press('Control+o')
  const waiting = await page.locator('.dialog-wait').waitFor({ timeout: 30000 }).then(() => true, () => false)
  check('the page says it waits on the Open dialog', waiting &&
    (await page.locator('.dialog-wait').innerText()).includes('Waiting for the Open dialog'))
  await page.keyboard.type('lost?')
  await page.keyboard.press('Delete')
  check('an edit while the Open dialog is up is not taken', (await valueField.inputValue()) === before &&
    !(await page.title()).startsWith('•'), await page.title())
  fs.writeFileSync(dialogFile, `${winPath(deep)}\n`)
  check('the dialog\'s answer then opens the file', await until('the deep script again', async () =>
    (await page.title()) === 'deep.brix — Kolvane', 30000).catch(() => false), await page.title())
  fs.writeFileSync(dialogFile, `${winPath(script)}\n`)
  await page.locator('.statusbar').click()
  await page.keyboard.press('Control+o')
  await until('hello once more', async () => (await page.title()) === 'hello.brix — Kolvane', 30000)

  // the longest names a file may have save and export
  const longSaved = path.join(work, 'n'.repeat(250) + '.brix')
  const longExported = path.join(work, 'e'.repeat(251) + '.exe')
  fs.writeFileSync(dialogFile, `${winPath(longSaved)}\n`)
  await page.locator('.statusbar').click()
  await page.keyboard.press('Control+Shift+s')
  check('a save under a 255-character name', await until('the long save', async () => fs.existsSync(longSaved) &&
    JSON.parse(fs.readFileSync(longSaved, 'utf8')).steps.length === 2, 30000).catch(() => false),
  await page.locator('.toast').allInnerTexts())
  await page.locator('[data-cmd="export"]').click()
  await page.locator('.export input[value=exe]').check()
  await page.locator('#export-path').fill(winPath(longExported))
  await page.locator('.export [data-role="export"]').click()
  check('an export under a 255-character name', await until('the long export', async () => fs.existsSync(longExported) &&
    fs.statSync(longExported).size > 100000, 60000).catch(() => false), await page.locator('.toast').allInnerTexts())
  check('no temporary file is left beside them', fs.readdirSync(work).every((n) => !n.endsWith('.tmp')), fs.readdirSync(work))
  await page.locator('[data-id="s1"]').click()

  // export a program and run it on its own
  const out = path.join(work, 'hello.exe')
  await page.locator('[data-cmd="export"]').click()
  await page.locator('.export input[value=exe]').check()
  await page.locator('#export-path').fill(winPath(out))
  await page.locator('.export [data-role="export"]').click()
  await until('the exported program', async () => fs.existsSync(out) && fs.statSync(out).size > 100000, 60000)
  const ran = spawnSync(path.join(root, 'tools', 'wine-emu'), [out], { timeout: 120000 })
  check('the exported program runs on its own', ran.status === 0, { status: ran.status, err: String(ran.stderr) })

  // closing with unsaved changes asks first; cancel keeps the window, don't save lets it go
  await page.locator('[data-field="value"] input').fill('changed')
  await page.mouse.click(600, 300)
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
