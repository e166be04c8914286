// Times saving a script in the real editor under Wine against opening the same script: the page's
// call through the bridge to its answer, for scripts of 1, 20 and 100 MB (steps of 2 KB each), with
// the part of a save that is the page's own JSON text. Prints each figure beside its goal (a save
// within 2x the open of the same script) and ends with the line naming every miss; a measurement,
// not a test.
//   node tools/bench/save_open.mjs KOLVANE_EXE [MB...]
// Needs a started tools/wine-harness with KOLVANE_WINE_CHROMIUM=1.
import { spawn } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { attach, closeBrowser, root, until } from '../../tests/editor_attach.mjs'

const [editorExe, ...given] = process.argv.slice(2)
const sizes = given.length ? given.map(Number) : [1, 20, 100]
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kolvane-bench-save-'))
const winPath = (p) => 'Z:' + p.replace(/\//g, '\\')
const tries = 2

// A script of about `mb` MB: steps of 2 KB of text each, as a long recorded script has.
function script(mb) {
  const n = Math.max(1, Math.round((mb * 1024 * 1024) / 2048))
  const steps = []
  for (let i = 0; i < n; i++)
    steps.push({ id: `s${i + 1}`, type: 'set', enabled: true, params: { var: 'x', value: `${i} `.padEnd(2000, 'v') } })
  return { format: 'kolvane', version: 1, name: `bench ${mb} MB`, settings: {}, vars: [], steps }
}

const editor = spawn(path.join(root, 'tools', 'wine-emu'), [editorExe], { stdio: ['ignore', 'ignore', 'ignore'] })
let browser
const misses = []
try {
  browser = await attach()
  const page = await until('the editor page', async () =>
    browser.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith('https://kolvane.localhost/')))
  await page.waitForFunction(() => !!window.__KOLVANE__ && document.readyState === 'complete', null, { timeout: 60000 })
  for (const mb of sizes) {
    const file = path.join(work, `open-${mb}.brix`)
    fs.writeFileSync(file, JSON.stringify(script(mb)))
    const bytes = fs.statSync(file).size
    const rounds = []
    for (let t = 0; t < tries; t++) {
      const r = await page.evaluate(async ([from, to]) => {
        const k = window.__KOLVANE__
        let t0 = performance.now()
        const opened = await k.invoke('open_script', { path: from })
        const open = performance.now() - t0
        t0 = performance.now()
        const text = JSON.stringify({ id: 0, name: 'save_script', args: { path: to, script: opened.script } })
        const json = performance.now() - t0
        t0 = performance.now()
        await k.invoke('save_script', { path: to, script: opened.script })
        const save = performance.now() - t0
        return { open, json, save, text: text.length }
      }, [winPath(file), winPath(path.join(work, `saved-${mb}.brix`))])
      rounds.push(r)
    }
    const best = (k) => Math.min(...rounds.map((r) => r[k]))
    const open = best('open'), save = best('save'), json = best('json')
    const ratio = save / open
    const s = (ms) => `${(ms / 1000).toFixed(2)} s`
    console.log(`${mb} MB (${(bytes / 1048576).toFixed(1)} MB file): open ${s(open)}, save ${s(save)} ` +
      `(${ratio.toFixed(2)}x the open; goal 2.00x), of which the page's JSON text ${s(json)}`)
    if (ratio > 2) misses.push(`${mb} MB: save ${ratio.toFixed(2)}x the open (goal 2x)`)
    fs.rmSync(file, { force: true })
    fs.rmSync(path.join(work, `saved-${mb}.brix`), { force: true })
  }
} finally {
  await closeBrowser(browser)
  await until('the editor to end', async () => editor.exitCode !== null, 30000).catch(() => editor.kill('SIGKILL'))
  fs.rmSync(work, { recursive: true, force: true })
}
console.log(misses.length ? `misses: ${misses.join('; ')}` : 'every figure meets its goal')
