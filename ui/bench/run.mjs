// Bundles the benchmark with Vite (for TypeScript and the model's imports)
// and runs it under Node with an exposed garbage collector.
import { build } from 'vite'
import { spawnSync } from 'node:child_process'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

const ui = join(dirname(fileURLToPath(import.meta.url)), '..')
// inside node_modules so the bundle's bare imports (vue) resolve
const outDir = join(ui, 'node_modules', '.kolvane-bench')
await build({
  root: ui,
  configFile: false,
  logLevel: 'warn',
  build: { ssr: join(ui, 'bench', 'model-bench.ts'), outDir, emptyOutDir: true, target: 'node20' },
})
const r = spawnSync(process.execPath, ['--expose-gc', join(outDir, 'model-bench.js')], { stdio: 'inherit' })
process.exit(r.status ?? 1)
