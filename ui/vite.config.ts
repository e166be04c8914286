import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

// The built interface is embedded in the editor and served from memory, so
// every asset must be bundled and addressed relative to index.html.
export default defineConfig({
  base: './',
  plugins: [vue()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    target: 'es2022',
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts'],
  },
})
