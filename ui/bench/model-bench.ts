// Prints the cost of the document model's heavy operations on a 10,000-step
// script. Not a test: the figures depend on the machine.
import {
  commitEdit,
  createEditorState,
  duplicateSteps,
  flattenSteps,
  loadDocument,
  moveSteps,
  normalizeScript,
  UNDO_LIMIT,
  type Step,
} from '../src/model/document'

const STEPS = 10_000

function makeScript(): unknown {
  // 1,000 loops of 9 inner steps each: 10,000 steps in all
  const steps: unknown[] = []
  let n = 0
  const leaf = (): unknown => {
    n++
    switch (n % 4) {
      case 0:
        return { id: `s${n}`, type: 'ui.click', enabled: true, params: { target: { window: { title: 'Invoice *', process: 'erp.exe' }, path: [{ type: 'Window', name: 'Main' }, { type: 'Button', name: `Save ${n}`, aid: `btn${n}` }] }, button: 'left' } }
      case 1:
        return { id: `s${n}`, type: 'ui.type', enabled: true, params: { text: `value {{row${n}}}`, mode: 'keys', clear: true } }
      case 2:
        return { id: `s${n}`, type: 'shell.run', enabled: n % 10 !== 0, params: { shell: 'cmd', command: `copy C:\\data\\in${n}.csv D:\\out\\`, failOnError: true } }
      default:
        return { id: `s${n}`, type: 'wait', comment: 'let the page settle', params: { seconds: 1 } }
    }
  }
  while (n < STEPS) {
    n++
    const loop = { id: `s${n}`, type: 'loop', enabled: true, params: { mode: 'count', count: 3 }, children: [] as unknown[] }
    for (let i = 0; i < 9 && n < STEPS; i++) loop.children.push(leaf())
    steps.push(loop)
  }
  return { format: 'kolvane', version: 1, name: 'bench', settings: {}, vars: [], steps }
}

function time(label: string, runs: number, f: () => void): void {
  const ms: number[] = []
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now()
    f()
    ms.push(performance.now() - t0)
  }
  ms.sort((a, b) => a - b)
  const med = ms[Math.floor(ms.length / 2)]
  console.log(`${label.padEnd(48)} median ${med.toFixed(2).padStart(8)} ms   max ${ms[ms.length - 1].toFixed(2).padStart(8)} ms  (${runs} runs)`)
}

const gc = (globalThis as { gc?: () => void }).gc ?? (() => {})
function heap(): number {
  gc()
  gc()
  return process.memoryUsage().heapUsed
}

const received = makeScript()
const textSize = JSON.stringify(received).length
console.log(`script: ${STEPS} steps, ${(textSize / 1e6).toFixed(2)} MB of JSON text`)

time('normalizeScript', 11, () => void normalizeScript(received))
const st = createEditorState()
time('loadDocument', 11, () => loadDocument(st, received, 'C:\\bench.brix', false))

// a change to one parameter, as an edit in the property panel makes it
let k = 0
const editOne = () =>
  commitEdit(st, (s) => {
    const loop = s.steps[k++ % s.steps.length]
    loop.params.count = (loop.params.count as number) + 1
  })
loadDocument(st, received, 'C:\\bench.brix', false)
time('first commit after loading (full snapshot)', 1, editOne)
time('commit with undo snapshot', 21, editOne)

const ids = flattenSteps(st.script.steps)
  .filter((s: Step) => s.type === 'wait')
  .slice(0, 1000)
  .map((s) => s.id)
const last = st.script.steps[st.script.steps.length - 1].id
time('moveSteps of 1,000 steps (plain)', 1, () => void moveSteps(st.script, ids, { kind: 'after', id: last }))
time('moveSteps of 1,000 steps inside commitEdit', 5, () =>
  void commitEdit(st, (s) => moveSteps(s, ids, { kind: k++ % 2 ? 'end' : 'into', id: st.script.steps[0].id, branch: 'children' } as never)),
)

// Ctrl+A then Ctrl+D: a copy of every top-level step, each right after its step
loadDocument(st, received, 'C:\\bench.brix', false)
const top = st.script.steps.map((s) => s.id)
time(`duplicateSteps of ${top.length.toLocaleString('en')} top-level steps inside commitEdit`, 1, () => void commitEdit(st, (s) => void duplicateSteps(s, top)))

// memory of a full history: 200 snapshots, each after a one-step edit
loadDocument(st, received, 'C:\\bench.brix', false)
const base = heap()
for (let i = 0; i < UNDO_LIMIT; i++) editOne()
const used = heap() - base
console.log(
  `${UNDO_LIMIT} undo snapshots: ${(used / 1e6).toFixed(1)} MB of heap ` +
    `(whole texts would take about ${((UNDO_LIMIT * textSize * 2) / 1e6).toFixed(0)} MB as UTF-16)`,
)

// reference figures for the machine's present speed
const plain = normalizeScript(received) as ReturnType<typeof normalizeScript>
const pids = flattenSteps(plain.steps).filter((s: Step) => s.type === 'wait').slice(0, 1000).map((s) => s.id)
time('REF moveSteps plain object', 1, () => void moveSteps(plain, pids, { kind: 'end' }))
time('REF JSON round trip', 11, () => void JSON.parse(JSON.stringify(received)))
