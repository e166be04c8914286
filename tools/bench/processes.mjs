// What the benchmarks read of this machine's processes: the tree a program started, what its
// processes hold in memory and what they took of the processors.
import fs from 'node:fs'

// Processes on this machine: parent, command line words, processor time in clock ticks.
export function processes() {
  const out = new Map()
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8')
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
      const words = fs.readFileSync(`/proc/${d}/cmdline`, 'utf8').split('\0').filter(Boolean)
      out.set(Number(d), { ppid: Number(fields[1]), words, ticks: Number(fields[11]) + Number(fields[12]) })
    } catch { /* gone */ }
  }
  return out
}

// The processes that descend from `pid`, itself among them.
export function descendants(all, pid) {
  const picked = new Set([pid])
  for (let grew = true; grew;) {
    grew = false
    for (const [p, info] of all) if (!picked.has(p) && picked.has(info.ppid)) { picked.add(p); grew = true }
  }
  return picked
}

// The harness's programs that start a Windows program, and Wine's own (its desktop), which belong
// to the prefix rather than to the program.
export const notOwn = (words) => /(^|\/)(wine-emu|wine-reaper|wine-exec\.exe)$/.test(words[0] ?? '') ||
  words[0] === '/bin/sh' || /^C:\\windows\\/i.test(words[0] ?? '')

// The proportional set size of a process in kB, 0 when it has gone.
export function pssKb(pid) {
  try {
    const m = /^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))
    return m ? Number(m[1]) : 0
  } catch { return 0 }
}

// The wineserver of the prefix, whose work for a program's pipes and waits is the program's too.
export function wineserverOf(all, prefix) {
  for (const [pid, info] of all) {
    if (!/wineserver/.test(info.words[0] ?? '')) continue
    try {
      if (fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`WINEPREFIX=${prefix}`)) return pid
    } catch { /* gone */ }
  }
  return undefined
}

// The command line words of a process; a browser that rewrote its title in one piece is split
// at its blanks. None once it has gone.
function wordsOf(pid) {
  try {
    const words = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean)
    return words.length === 1 && words[0].includes(' --') ? words[0].split(' ') : words
  } catch { return undefined }
}

function ticksOf(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8')
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
    return Number(fields[11]) + Number(fields[12])
  } catch { return undefined }
}

// The tree below `pid` through the children lists of its threads: a few reads, where a walk of
// every process would take a share of the cores being measured.
function treeOf(pid, out = new Set()) {
  if (out.has(pid)) return out
  out.add(pid)
  let tasks = []
  try { tasks = fs.readdirSync(`/proc/${pid}/task`) } catch { return out }
  for (const t of tasks) {
    let kids = ''
    try { kids = fs.readFileSync(`/proc/${pid}/task/${t}/children`, 'utf8') } catch { continue }
    for (const k of kids.split(' ').filter(Boolean)) treeOf(Number(k), out)
  }
  return out
}

// Watches the processor time of the tree below `pid` (and of `also`, such as a wineserver) from
// now until stop(), looking every `ms` so that a process that ends meanwhile still counts up to
// its last look. stop() gives the time in ms of each process, with its command line words.
export function watchCpu(pid, also = [], ms = 100) {
  const first = new Map()
  const last = new Map()
  const look = (initial) => {
    for (const p of [...treeOf(pid), ...also]) {
      const ticks = ticksOf(p)
      if (ticks === undefined) continue
      if (!first.has(p)) first.set(p, initial ? ticks : 0)
      const words = wordsOf(p) ?? last.get(p)?.words ?? []
      last.set(p, { ticks, words })
    }
  }
  look(true)
  const timer = setInterval(() => look(false), ms)
  return {
    stop() {
      clearInterval(timer)
      look(false)
      return [...last].map(([p, { ticks, words }]) => ({ pid: p, words, ms: (ticks - first.get(p)) * 10 }))
    },
  }
}
