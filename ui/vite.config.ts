import { defineConfig, type Plugin } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

/**
 * The editor serves the interface from memory, each file through a round trip of the browser's
 * request interception: the script and the styles go inside index.html, so the page can run as
 * soon as its one document has come. The fonts stay files, which the browser asks for only as
 * text needs them.
 */
function oneDocument(): Plugin {
  return {
    name: 'kolvane-one-document',
    apply: 'build',
    enforce: 'post',
    generateBundle(_, bundle) {
      const page = bundle['index.html']
      if (!page || page.type !== 'asset') throw new Error('no index.html in the bundle')
      const fileOf = (url: string) => url.replace(/^\.\//, '')
      let html = String(page.source)
      html = html.replace(/<script type="module" crossorigin src="([^"]+)"><\/script>/g, (tag, url: string) => {
        const chunk = bundle[fileOf(url)]
        if (!chunk || chunk.type !== 'chunk') return tag
        delete bundle[fileOf(url)]
        // a "</script" in the code would end the element: written "<\/script", it means the same
        // in every string, template and regular expression
        return `<script type="module">${chunk.code.replace(/<\/(script)/gi, '<\\/$1')}</script>`
      })
      html = html.replace(/<link rel="stylesheet" crossorigin href="([^"]+)">/g, (tag, url: string) => {
        const sheet = bundle[fileOf(url)]
        if (!sheet || sheet.type !== 'asset') return tag
        delete bundle[fileOf(url)]
        const folder = fileOf(url).replace(/[^/]*$/, '')
        // the sheet's own files were named from its folder; from the document they are in it
        let css = String(sheet.source).replace(/url\(\.\/([^)]+)\)/g, (whole, name: string) =>
          bundle[folder + name] ? `url(./${folder}${name})` : whole,
        )
        css = css.replace(/<\/(style)/gi, '<\\/$1')
        return `<style>${css}</style>`
      })
      if (/<script[^>]+src=|<link[^>]+stylesheet/.test(html)) throw new Error('index.html still loads a script or a sheet')
      page.source = html
    },
  }
}

// The built interface is embedded in the editor and served from memory, so
// every asset must be bundled and addressed relative to index.html.
export default defineConfig({
  base: './',
  plugins: [vue(), oneDocument()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    target: 'es2022',
    // one script, inside the document: nothing to preload
    modulePreload: { polyfill: false },
  },
  test: {
    // A jsdom window per file is most of the suite's time: files that need no page say
    // "@vitest-environment node" in their first line.
    environment: 'jsdom',
    include: ['src/**/*.test.ts'],
  },
})
