// tools/run-editor's --screenshot: waits until the editor's interface has
// painted, writes a PNG of the whole X display (what a person would see, not
// the page alone), then closes the editor's window so that the editor ends.
//   node tools/editor-screenshot.mjs FILE.png   (DISPLAY: the harness's display)
// Prints the editor's Windows process id, for ending it should it outlive its window.
import { spawnSync } from 'node:child_process'
import fs from 'node:fs'
import { attach, closeBrowser, devtoolsAnswers, portFile, sleep, until } from '../tests/editor_attach.mjs'

const file = process.argv[2]
// A port file left by a browser that has gone would be read first.
if (fs.existsSync(portFile) && !(await devtoolsAnswers(parseInt(fs.readFileSync(portFile, 'utf8'), 10))))
  fs.rmSync(portFile, { force: true })

// How many colours the picture has: a display whose window has not been drawn
// yet is one or two.
function colours(png) {
  const r = spawnSync('identify', ['-format', '%k', png], { encoding: 'utf8' })
  return r.status === 0 ? parseInt(r.stdout, 10) : 0
}

let browser
let failed = false
try {
  browser = await attach()
  const page = await until('the editor page', async () =>
    browser.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith('https://kolvane.localhost/')))
  console.log(new URL(page.url()).searchParams.get('i') ?? '')
  await page.waitForFunction(() => !!document.querySelector('#app .topbar') && document.readyState === 'complete',
    null, { timeout: 60000 })
  // the typefaces in, and two frames drawn with them
  await page.evaluate(() => document.fonts.ready.then(() => new Promise((r) =>
    requestAnimationFrame(() => requestAnimationFrame(r)))))
  // The page has painted; the display shows it once Chromium's frame reaches X.
  await until('a painted display', async () => {
    const r = spawnSync('import', ['-window', 'root', file], { stdio: 'ignore' })
    if (r.status !== 0) return false
    if (colours(file) > 16) return true
    await sleep(300)
    return false
  })
} catch (e) {
  failed = true
  console.error(`editor-screenshot: ${e.message || e}`)
}
await closeBrowser(browser)
process.exit(failed ? 1 : 0)
