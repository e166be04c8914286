// Times saving and opening a script in the real editor under Wine: the page's call through the
// bridge to its answer, for scripts of 1, 20 and 100 MB (steps of 2 KB each), with the part of a
// save that is the page's own JSON text. Rounds are paired: each round opens and saves every size
// once (the sizes in turn, the order reversed every other round), so that whatever the machine
// does meanwhile weighs on all sizes alike, and each figure is the median of the rounds' own
// figures and ratios. Goals: a save within 2x the open of the same script, and the largest size
// within its share of the time of the middle one (100 MB within 6x of 20 MB, for the open and
// for the save: linear, with room for the larger heap). Prints each figure beside its goal and
// ends with the line naming every miss; a measurement, not a test.
//   node tools/bench/save_open.mjs KOLVANE_EXE [MB...]
// KOLVANE_BENCH_ROUNDS sets the number of rounds (5). Needs a started tools/wine-harness with
// KOLVANE_WINE_CHROMIUM=1.
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { withEditorPage } from '../../tests/editor_attach.mjs'

const [editorExe, ...given] = process.argv.slice(2)
const sizes = given.length ? given.map(Number) : [1, 20, 100]
const rounds = Number(process.env.KOLVANE_BENCH_ROUNDS || 5)
const state = process.env.KOLVANE_BENCH_LOADED === '1' ? 'loaded' : 'idle'
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kolvane-bench-save-'))
const winPath = (p) => 'Z:' + p.replace(/\//g, '\\')

// A script of about `mb` MB: steps of 2 KB of text each, as a long recorded script has.
function script(mb) {
  const n = Math.max(1, Math.round((mb * 1024 * 1024) / 2048))
  const steps = []
  for (let i = 0; i < n; i++)
    steps.push({ id: `s${i + 1}`, type: 'set', enabled: true, params: { var: 'x', value: `${i} `.padEnd(2000, 'v') } })
  return { format: 'kolvane', version: 1, name: `bench ${mb} MB`, settings: {}, vars: [], steps }
}

const median = (v) => {
  const s = [...v].sort((a, b) => a - b)
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2
}
const s = (ms) => `${(ms / 1000).toFixed(2)} s`
const misses = []
const judge = (figure, value, goal) => {
  if (value <= goal) return `goal <= ${goal.toFixed(2)}x`
  misses.push(`${state} ${figure} ${value.toFixed(2)}x (goal <= ${goal}x)`)
  return `goal <= ${goal.toFixed(2)}x  MISSED`
}

const files = new Map()
for (const mb of sizes) {
  const file = path.join(work, `open-${mb}.brix`)
  fs.writeFileSync(file, JSON.stringify(script(mb)))
  files.set(mb, { file, saved: path.join(work, `saved-${mb}.brix`), bytes: fs.statSync(file).size })
}

// per size: one entry per round
const taken = new Map(sizes.map((mb) => [mb, []]))
try {
  await withEditorPage(editorExe, [], async (page) => {
    await page.waitForFunction(() => !!window.__KOLVANE__ && document.readyState === 'complete', null, { timeout: 60000 })
    const once = ({ file, saved }) => page.evaluate(async ([from, to]) => {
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
    }, [winPath(file), winPath(saved)])
    // A warm-up of the smallest size: the first call pays for the page's and the heap's start.
    await once(files.get(sizes[0]))
    for (let r = 0; r < rounds; r++) {
      const order = r % 2 ? [...sizes].reverse() : sizes
      for (const mb of order) taken.get(mb).push(await once(files.get(mb)))
    }
  })
} finally {
  fs.rmSync(work, { recursive: true, force: true })
}

console.log(`${state}: ${rounds} paired rounds, medians`)
for (const mb of sizes) {
  const t = taken.get(mb)
  const open = median(t.map((x) => x.open)), save = median(t.map((x) => x.save)), json = median(t.map((x) => x.json))
  const ratio = median(t.map((x) => x.save / x.open))
  const spread = (k) => `${s(Math.min(...t.map((x) => x[k])))}-${s(Math.max(...t.map((x) => x[k])))}`
  console.log(`${state} ${mb} MB (${(files.get(mb).bytes / 1048576).toFixed(1)} MB file): open ${s(open)} (${spread('open')}), ` +
    `save ${s(save)} (${spread('save')}), of which the page's JSON text ${s(json)}; ` +
    `save ${ratio.toFixed(2)}x the open   ${judge(`${mb} MB save / open`, ratio, 2)}`)
}
// The largest size against the middle one, round by round: linear growth is their ratio of sizes.
if (sizes.length >= 2) {
  const [mid, big] = sizes.slice(-2)
  const goal = 6 * (big / mid) / 5
  for (const k of ['open', 'save']) {
    const ratios = taken.get(big).map((x, r) => x[k] / taken.get(mid)[r][k])
    const ratio = median(ratios)
    console.log(`${state} ${k} ${big} MB / ${mid} MB: ${ratio.toFixed(2)}x (rounds ${ratios.map((x) => x.toFixed(2)).join(', ')}; ` +
      `sizes ${(files.get(big).bytes / files.get(mid).bytes).toFixed(2)}x)   ${judge(`${k} ${big} MB / ${mid} MB`, ratio, goal)}`)
  }
}
console.log(misses.length ? `goals missed: ${misses.join('; ')}` : 'goals: all met')
