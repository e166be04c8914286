// A script whose one step holds a text of 100,000,000 characters, opened in the real editor under
// Wine from its command line: the window lives and shows the script, the step's row and its field
// show the text's start, the field says how long the text is and takes no edit, and a save writes
// the text back whole. (Such an open used to end the page: "Aw, Snap!".)
//   node tests/editor_long_text_test.mjs KOLVANE_EXE
// Needs a started tools/wine-harness with KOLVANE_WINE_CHROMIUM=1.
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { check, exitCode, failWith, until, withEditorPage } from './editor_attach.mjs'

const exe = process.argv[2]
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kolvane-long-text-'))
const winPath = (p) => 'Z:' + p.replaceAll('/', '\\')
const length = 100_000_000
const script = path.join(work, 'long.brix')
fs.writeFileSync(script, JSON.stringify({ format: 'kolvane', version: 1, name: 'long',
  steps: [{ type: 'set', params: { var: 'x', value: ' ' + 'x'.repeat(length - 1) } }, { type: 'stop' }] }))

try {
  await withEditorPage(exe, [winPath(script)], async (page) => {
    let crashed = false
    page.on('crash', () => { crashed = true })
    const rows = await until('the script\'s rows', async () =>
      crashed ? 'crashed' : (await page.locator('[role=option]').count()) === 2 && 'shown', 180000).catch((e) => String(e))
    check('the script opens and the window lives', rows === 'shown' && !crashed, rows)
    if (rows !== 'shown') return
    await page.locator('.topbar [data-lang=en]').click()
    check('the row shows the text\'s start', (await page.locator('[data-id="s1"] .summary').innerText()) ===
      `x = ${'x'.repeat(35)}…`, await page.locator('[data-id="s1"] .summary').innerText())
    await page.locator('[data-id="s1"]').click()
    const field = page.locator('[data-field="value"] textarea')
    const shown = await field.evaluate((t) => ({ length: t.value.length, start: t.value.slice(0, 3), readOnly: t.readOnly }))
    check('the field shows the start of the text, read-only', shown.readOnly && shown.start === ' xx' &&
      shown.length > 100 && shown.length < 10000, shown)
    const note = await page.locator('[data-field="value"] .long-note').innerText()
    check('the field says how long the text is', note.includes('100,000,000 characters'), note)
    await field.press('y').catch(() => {})
    check('a key in the field changes nothing', !(await page.title()).startsWith('•'), await page.title())

    // the save writes what was opened, whole, and the window still answers after it
    fs.rmSync(script)
    // The toast stays 2.6 s, less than reading the saved file back may take on a busy machine:
    // the page notes every toast it shows from before the save.
    await page.evaluate(() => {
      window.__toasts = []
      new MutationObserver(() => {
        const toast = document.querySelector('.toast')
        if (toast && window.__toasts.at(-1) !== toast.textContent.trim()) window.__toasts.push(toast.textContent.trim())
      }).observe(document.body, { childList: true, subtree: true, characterData: true })
    })
    await page.locator('.statusbar').click()
    await page.keyboard.press('Control+s')
    const saved = await until('the save', async () => {
      if (!fs.existsSync(script)) return false
      const text = fs.readFileSync(script, 'utf8')
      return text.endsWith('}') && text
    }, 180000).catch(() => '')
    const value = saved ? JSON.parse(saved).steps[0].params.value : ''
    check('the save keeps the text whole', value.length === length && value.startsWith(' x') && value.endsWith('x'),
      value.length)
    const toasts = await until('the saved toast', async () => {
      const seen = await page.evaluate(() => window.__toasts).catch(() => null)
      return seen && seen.includes('Saved') && seen
    }, 30000).catch(() => page.evaluate(() => window.__toasts).catch(() => 'no answer'))
    check('the window lives after the save', !crashed && Array.isArray(toasts) && toasts.includes('Saved'),
      { crashed, toasts })
  })
} catch (e) {
  failWith(e)
} finally {
  fs.rmSync(work, { recursive: true, force: true })
}
process.exit(exitCode())
