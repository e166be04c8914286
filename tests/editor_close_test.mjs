// A close asked while the Save dialog is up, end to end under Wine: Kolvane.exe with its window in
// Chromium and its file dialogs held by the test hook. Answered "Save", the close waits on that
// dialog: a cancelled dialog or a failed save keeps the window and the document, a name chosen
// saves the file and then closes the window.
//   node tests/editor_close_test.mjs KOLVANE_EXE
// Needs a started tools/wine-harness with KOLVANE_WINE_CHROMIUM=1.
import { spawn } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { attach, editorPage, attachableEnv, check, closeBrowser, errorOutput, exitCode, failWith, root, sleep, until, untilProfileFree } from './editor_attach.mjs'

const exe = process.argv[2]
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kolvane-close-'))
const winPath = (p) => 'Z:' + p.replace(/\//g, '\\')
const script = path.join(work, 'hello.brix')
fs.copyFileSync(path.join(root, 'examples', 'hello.brix'), script)
const original = fs.readFileSync(script, 'utf8')
const dialogFile = path.join(work, 'dialogs.txt')
fs.writeFileSync(dialogFile, '')

await untilProfileFree()
const editor = spawn(path.join(root, 'tools', 'wine-emu'), [exe, winPath(script)], {
  stdio: ['ignore', 'ignore', errorOutput('editor')], env: attachableEnv({ ...process.env, KOLVANE_TEST_DIALOGS: winPath(dialogFile) }) })
let editorExit = null
editor.on('exit', (code) => { editorExit = code ?? -1 })

let browser
try {
  browser = await attach()
  const page = await editorPage(browser)
  // The close comes as the page's beforeunload question, which the editor refuses so that the
  // interface decides. Playwright would accept it when nothing listens, racing the editor's refusal.
  page.on('dialog', (d) => d.dismiss().catch(() => {}))
  await page.waitForSelector('[data-id="s1"]', { timeout: 60000 })
  await page.locator('.topbar [data-lang=en]').click()
  await page.locator('[data-id="s1"]').click()
  await page.locator('[data-field="value"] input').fill('changed')
  await page.mouse.click(600, 300)
  await until('the unsaved mark', async () => (await page.title()).startsWith('•'), 10000)

  // Save As with its dialog held, then a close answered "Save"; `answer` then answers the dialog
  async function closeDuringSaveAs(answer) {
    fs.writeFileSync(dialogFile, 'wait\n')
    await page.locator('.statusbar').click()
    await page.keyboard.press('Control+Shift+s')
    await page.locator('.dialog-wait').waitFor({ timeout: 30000 })
    page.close({ runBeforeUnload: true }).catch(() => {})
    await page.locator('.save-changes').waitFor({ timeout: 30000 })
    await page.locator('.save-changes [data-answer=save]').click()
    await sleep(1000)
    const heldOpen = !page.isClosed() && editorExit === null
    fs.writeFileSync(dialogFile, answer)
    return heldOpen
  }
  const settled = () => until('the dialog to be answered', async () =>
    (await page.locator('.dialog-wait').count()) === 0 && (await page.locator('.save-changes').count()) === 0, 30000)

  check('the close waits while the Save dialog is up', await closeDuringSaveAs('cancel\n'))
  await settled()
  await sleep(1000)
  check('a cancelled dialog keeps the window and the document', !page.isClosed() && editorExit === null &&
    (await page.title()).startsWith('•') && (await page.locator('[data-field="value"] input').inputValue()) === 'changed',
  await page.title())

  // a folder holds the chosen name: the save fails
  const taken = path.join(work, 'taken.brix')
  fs.mkdirSync(path.join(taken, 'inside'), { recursive: true })
  await closeDuringSaveAs(`${winPath(taken)}\n`)
  await settled()
  check('a failed save says so', await until('the error toast', async () =>
    (await page.locator('.toast').count()) > 0, 30000).catch(() => false))
  await sleep(1000)
  check('a failed save keeps the window and the document', !page.isClosed() && editorExit === null &&
    (await page.title()).startsWith('•'), await page.title())

  const saved = path.join(work, 'saved.brix')
  check('the close waits again', await closeDuringSaveAs(`${winPath(saved)}\n`))
  await until('the editor to end', async () => editorExit !== null, 60000).catch(() => {})
  check('the chosen name saves and the window closes', editorExit === 0 && fs.existsSync(saved) &&
    JSON.parse(fs.readFileSync(saved, 'utf8')).steps[0].params.value === 'changed', editorExit)
  check('the opened file is as it was', fs.readFileSync(script, 'utf8') === original)
} catch (e) {
  failWith(e)
} finally {
  await closeBrowser(browser)
  if (editorExit === null) editor.kill('SIGKILL')
  fs.rmSync(work, { recursive: true, force: true })
}
process.exit(exitCode())
