import { defineConfig } from 'vitest/config'

// The views in real Chromium against the built interface (npm run build first).
export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.e2e.ts'],
    // One browser per file; files share the machine with other builds, so they run one at a time.
    fileParallelism: false,
    testTimeout: 60000,
    hookTimeout: 60000,
  },
})
