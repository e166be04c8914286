// Serves the built interface on 127.0.0.1 and drives it in Debian's Chromium with a stand-in back end.
import { createServer, type Server } from 'node:http'
import { readFile } from 'node:fs/promises'
import { extname, join, normalize, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core'
import { redrawGapMs } from '../src/run/runState'

const here = fileURLToPath(new URL('.', import.meta.url))
const dist = resolve(here, '../dist')
const mockScript = join(here, 'mockBackend.js')

const types: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.svg': 'image/svg+xml',
}

export interface Harness {
  url: string
  browser: Browser
  close(): Promise<void>
}

export async function startHarness(): Promise<Harness> {
  const server: Server = createServer(async (req, res) => {
    const path = decodeURIComponent((req.url ?? '/').split('?')[0])
    const file = normalize(join(dist, path === '/' ? 'index.html' : path))
    if (!file.startsWith(dist)) {
      res.writeHead(403).end()
      return
    }
    try {
      const body = await readFile(file)
      res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' }).end(body)
    } catch {
      res.writeHead(404).end()
    }
  })
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok))
  const address = server.address()
  const port = typeof address === 'object' && address ? address.port : 0
  const browser = await chromium.launch({
    executablePath: process.env.KOLVANE_CHROMIUM ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
  })
  return {
    url: `http://127.0.0.1:${port}/`,
    browser,
    async close() {
      await browser.close()
      await new Promise<void>((ok) => server.close(() => ok()))
    },
  }
}

export interface OpenOptions {
  /** Local storage entries set before the interface starts. */
  storage?: Record<string, string>
  /** Answers of back-end commands, by command name. */
  answers?: Record<string, { value?: unknown; error?: string; silent?: boolean }>
  /** Without the stand-in back end, as in a plain browser. */
  noBackend?: boolean
  width?: number
  height?: number
  locale?: string
  /** The page's timers and clock run only as the test moves them (Playwright's clock). */
  fakeClock?: boolean
}

export async function openEditor(h: Harness, opts: OpenOptions = {}): Promise<{ page: Page; context: BrowserContext }> {
  const context = await h.browser.newContext({
    viewport: { width: opts.width ?? 1400, height: opts.height ?? 860 },
    locale: opts.locale ?? 'en-US',
  })
  const page = await context.newPage()
  if (opts.fakeClock) await page.clock.install()
  if (!opts.noBackend) await page.addInitScript({ path: mockScript })
  await page.addInitScript(
    ({ storage, answers }) => {
      for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v)
      const mock = (window as unknown as { __kolvaneTestBackend?: { answers: Record<string, unknown> } }).__kolvaneTestBackend
      if (mock) Object.assign(mock.answers, answers)
    },
    { storage: opts.storage ?? { 'kolvane.lang': 'en' }, answers: opts.answers ?? {} },
  )
  await page.goto(h.url)
  await page.waitForSelector('.topbar')
  return { page, context }
}

/** The commands the interface sent to the stand-in back end. */
export async function calls(page: Page): Promise<{ command: string; args: Record<string, unknown> | null }[]> {
  return page.evaluate(() => (window as unknown as { __kolvaneTestBackend: { calls: [] } }).__kolvaneTestBackend.calls)
}

export async function emit(page: Page, event: string, payload: unknown): Promise<void> {
  await page.evaluate(
    ([e, p]) => (window as unknown as { __kolvaneTestBackend: { emit(e: string, p: unknown): void } }).__kolvaneTestBackend.emit(e as string, p),
    [event, payload] as const,
  )
  // run events reach the views at the next frame once the redraw gap since the last has passed;
  // the page has drawn them once a task has run after that frame
  await page.evaluate(
    (gap) => new Promise<void>((ok) => setTimeout(() => requestAnimationFrame(() => setTimeout(ok, 0)), gap)),
    redrawGapMs,
  )
}

export async function answer(page: Page, command: string, value: { value?: unknown; error?: string }): Promise<void> {
  await page.evaluate(
    ([c, v]) => {
      ;(window as unknown as { __kolvaneTestBackend: { answers: Record<string, unknown> } }).__kolvaneTestBackend.answers[c as string] = v
    },
    [command, value] as const,
  )
}

/** Drags with the page's own drag and drop, as a user's mouse would. */
export async function dragTo(page: Page, source: string, target: string, where: 'top' | 'bottom' | 'middle' = 'middle'): Promise<void> {
  const box = await page.locator(target).first().boundingBox()
  if (!box) throw new Error(`no target ${target}`)
  const y = where === 'top' ? 4 : where === 'bottom' ? box.height - 4 : box.height / 2
  await page.locator(source).first().dragTo(page.locator(target).first(), { targetPosition: { x: Math.min(40, box.width / 2), y } })
}
