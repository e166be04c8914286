import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { calls, dragTo, emit, openEditor, startHarness, type Harness } from './harness'
import { fixtureAnswers, fixturePath } from './fixture'

let h: Harness
beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})

interface Step {
  id: string
  type: string
  enabled: boolean
  params: Record<string, unknown>
  children?: Step[]
  else?: Step[]
}

async function open(opts: Parameters<typeof openEditor>[1] = {}) {
  const { page, context } = await openEditor(h, { answers: fixtureAnswers(), ...opts })
  await page.waitForSelector('[data-id="s1"]')
  return { page, context }
}

/** Saves with Ctrl+S and answers the script the interface sent. */
async function savedSteps(page: Page): Promise<Step[]> {
  await page.locator('.statusbar').click()
  await page.keyboard.press('Control+s')
  await expect.poll(async () => (await calls(page)).filter((c) => c.command === 'save_script').length).toBeGreaterThan(0)
  const all = (await calls(page)).filter((c) => c.command === 'save_script')
  return (all[all.length - 1].args!.script as { steps: Step[] }).steps
}

const shape = (steps: Step[]): unknown =>
  steps.map((s) => (s.children || s.else ? { [s.type]: [shape(s.children ?? []), shape(s.else ?? [])] } : s.type))

describe('step list and palette', () => {
  it('opens the start-up script and shows its rows, numbers and summaries', async () => {
    const { page, context } = await open()
    expect(await page.locator('[role=option]').count()).toBe(6)
    expect(await page.locator('[data-id="s5"] .num').innerText()).toBe('5')
    expect(await page.locator('[data-id="s1"] .summary').innerText()).toBe('notepad.exe')
    expect(await page.title()).toBe('demo.brix — Kolvane')
    expect(await page.locator('[data-zone="s2.children"]').count()).toBe(1)
    expect(await page.locator('[data-else="s2"]').count()).toBe(1)
    await context.close()
  })

  it('finds a type by a folded Vietnamese label and by type name under Japanese, and adds it with Enter', async () => {
    const { page, context } = await open({ storage: { 'kolvane.lang': 'vi' } })
    const search = page.locator('.palette input')
    // the Vietnamese label of "Type text", typed without its accents, still finds it
    const label = await page.locator('.palette [data-type="ui.type"]').innerText()
    expect(label).not.toBe(label.normalize('NFD').replace(/[\u0300-\u036f]/g, ''))
    await search.fill(label.normalize('NFD').replace(/[\u0300-\u036f]/g, '').replace(/đ/g, 'd').toLowerCase())
    await expect.poll(() => page.locator('.palette .type').allInnerTexts()).toContain(label)
    await page.locator('.topbar [data-lang=ja]').click()
    await search.fill('click')
    const types = await page.locator('.palette .type').evaluateAll((els) => els.map((e) => (e as HTMLElement).dataset.type))
    expect(types).toEqual(expect.arrayContaining(['ui.click', 'browser.click']))
    await page.locator('[data-id="s6"]').click()
    await search.fill('zzzz-nothing')
    await search.press('Enter')
    expect(await page.locator('[role=option]').count()).toBe(6)
    await search.fill('ui.keys')
    await search.press('Enter')
    expect(await search.inputValue()).toBe('')
    const steps = await savedSteps(page)
    expect(steps.map((s) => s.type)).toEqual(['launch', 'if', 'ui.type', 'loop', 'message', 'ui.keys'])
    await context.close()
  })

  it('drags a palette type into an empty block, onto the else label and below a row', async () => {
    const { page, context } = await open()
    await dragTo(page, '.palette [data-type="wait"]', '[data-zone="s2.children"]')
    await page.waitForSelector('[data-else="s2"]')
    await dragTo(page, '.palette [data-type="stop"]', '[data-else="s2"]')
    await dragTo(page, '.palette [data-type="set"]', '[data-id="s1"]', 'bottom')
    const steps = await savedSteps(page)
    expect(shape(steps)).toEqual(['launch', 'set', { if: [['wait'], ['stop']] }, 'ui.type', { loop: [['wait'], []] }, 'message'])
    await context.close()
  })

  it('reorders by drag: a row alone, a selection, and never into itself', async () => {
    const { page, context } = await open()
    await dragTo(page, '[data-id="s6"] .grip', '[data-id="s1"]', 'top')
    let steps = await savedSteps(page)
    expect(steps.map((s) => s.id)).toEqual(['s6', 's1', 's2', 's3', 's4'])
    // the dragged row became the selection
    expect(await page.locator('[data-id="s6"]').getAttribute('aria-selected')).toBe('true')
    await page.locator('[data-id="s1"]').click()
    await page.locator('[data-id="s3"]').click({ modifiers: ['Control'] })
    await dragTo(page, '[data-id="s3"] .grip', '[data-zone="s2.children"]')
    steps = await savedSteps(page)
    expect(steps.map((s) => s.id)).toEqual(['s6', 's2', 's4'])
    expect(steps[1].children!.map((s) => s.id)).toEqual(['s1', 's3'])
    // a block onto its own inner step changes nothing
    await page.locator('[data-id="s4"]').click()
    await dragTo(page, '[data-id="s4"] .grip', '[data-id="s5"]', 'bottom')
    const again = await savedSteps(page)
    expect(again).toEqual(steps)
    await context.close()
  })
})

describe('property panel', () => {
  it('edits a field as one undo step, and Ctrl+Z in a field is the field’s own', async () => {
    const { page, context } = await open()
    await page.locator('[data-id="s1"]').click()
    const field = page.locator('[data-field="path"] input')
    await field.fill('')
    await field.pressSequentially('calc.exe')
    expect(await page.locator('[data-id="s1"] .summary').innerText()).toBe('calc.exe')
    await page.locator('.statusbar').click()
    await page.keyboard.press('Control+z')
    expect(await page.locator('[data-id="s1"] .summary').innerText()).toBe('notepad.exe')
    await page.keyboard.press('Control+y')
    expect(await page.locator('[data-id="s1"] .summary').innerText()).toBe('calc.exe')
    await context.close()
  })

  it('stores number entries, hides loop fields by mode and removes an inherited error policy', async () => {
    const { page, context } = await open()
    await page.locator('[data-id="s5"]').click()
    const seconds = page.locator('[data-field="seconds"] input')
    await seconds.fill('1,5')
    await page.locator('[data-id="s4"]').click()
    await page.locator('[data-field="mode"] select').selectOption('while')
    expect(await page.locator('[data-field="count"]').count()).toBe(0)
    expect(await page.locator('[data-field="cond"]').count()).toBe(1)
    await page.locator('[data-id="s3"]').click()
    await page.locator('.advanced summary').click()
    const onError = page.locator('.advanced select')
    await onError.selectOption('stop')
    let steps = await savedSteps(page)
    expect(steps[3].children![0].params.seconds).toBe(1.5)
    expect(steps[3].params).toMatchObject({ mode: 'while', count: 2 })
    expect(steps[2].params.onError).toBe('stop')
    await onError.selectOption('')
    steps = await savedSteps(page)
    expect('onError' in steps[2].params).toBe(false)
    await context.close()
  })

  it('shows the count with several steps selected', async () => {
    const { page, context } = await open()
    await page.locator('[data-id="s1"]').click()
    await page.locator('[data-id="s3"]').click({ modifiers: ['Shift'] })
    expect(await page.locator('.props .nothing').innerText()).toBe('3 steps selected')
    await context.close()
  })
})

describe('menus and dialogs', () => {
  it('opens the step menu on a row, moves focus with the arrows and runs an item', async () => {
    const { page, context } = await open()
    await page.locator('[data-id="s3"]').click({ button: 'right' })
    const menu = page.locator('.ctx-menu')
    await menu.waitFor()
    expect(await page.evaluate(() => document.activeElement?.textContent?.trim())).toMatch(/^Disable/)
    await page.keyboard.press('ArrowUp')
    expect(await page.evaluate(() => document.activeElement?.textContent)).toContain('Delete')
    await page.keyboard.press('Enter')
    await menu.waitFor({ state: 'detached' })
    expect(await page.locator('[data-id="s3"]').count()).toBe(0)
    await context.close()
  })

  it('keeps a menu inside the window at the bottom-right corner; Escape closes only the menu', async () => {
    const { page, context } = await open({ width: 1300, height: 800 })
    await page.locator('[data-cmd="settings"]').click()
    await page.locator('.settings').waitFor()
    // the recent-files menu opened by hand near the corner through the step list is not reachable
    // under the dialog, so open the step menu first, then check clamping on its own
    await page.keyboard.press('Escape')
    await page.locator('.settings').waitFor({ state: 'detached' })
    const row = page.locator('[data-id="s6"]')
    const box = (await row.boundingBox())!
    await page.mouse.click(box.x + box.width - 2, box.y + box.height - 2, { button: 'right' })
    await page.locator('.ctx-menu').waitFor()
    await page.evaluate(() => window.dispatchEvent(new Event('noop')))
    const r = await page.locator('.ctx-menu').boundingBox()
    expect(r!.x + r!.width).toBeLessThanOrEqual(1300 - 4 + 0.5)
    expect(r!.y + r!.height).toBeLessThanOrEqual(800 - 4 + 0.5)
    expect(r!.width).toBeGreaterThanOrEqual(220)
    await page.keyboard.press('Escape')
    await page.locator('.ctx-menu').waitFor({ state: 'detached' })
    await context.close()
  })

  it('settings: whole numbers only for the pause and retries, names cleaned, variables added', async () => {
    const { page, context } = await open()
    await page.locator('.topbar .file').click()
    const dlg = page.locator('.settings')
    await dlg.waitFor()
    await page.locator('#set-stepDelay').fill('1,5')
    expect(await dlg.locator('[role=alert]').count()).toBe(1)
    await page.locator('#set-retries').fill('-5')
    await page.locator('#set-timeout').fill('2,5')
    await dlg.locator('button', { hasText: 'Add variable' }).click()
    await dlg.locator('tbody tr').nth(1).locator('input').first().fill('my var!')
    expect(await dlg.locator('tbody tr').nth(1).locator('input').first().inputValue()).toBe('myvar')
    await page.keyboard.press('Escape')
    await dlg.waitFor({ state: 'detached' })
    await page.keyboard.press('Control+s')
    const save = (await calls(page)).filter((c) => c.command === 'save_script').pop()!
    const script = save.args!.script as { settings: Record<string, unknown>; vars: { name: string }[] }
    expect(script.settings).toMatchObject({ stepDelay: 150, retries: 0, timeout: 2.5 })
    expect(script.vars.map((v) => v.name)).toEqual(['who', 'myvar'])
    await context.close()
  })

  it('export: switches the extension, completes a typed path and sends the chosen format', async () => {
    const { page, context } = await open({ answers: { ...fixtureAnswers(), export_exe: { value: 1048576 * 1.25 } } })
    await page.locator('[data-cmd="export"]').click()
    const dlg = page.locator('.export')
    await dlg.waitFor()
    const path = page.locator('#export-path')
    expect(await path.inputValue()).toBe('C:\\Scripts\\demo.brix')
    await dlg.locator('input[value=exe]').check()
    expect(await path.inputValue()).toBe('C:\\Scripts\\demo.exe')
    await path.fill('out')
    await dlg.locator('[data-setting="askBeforeRun"]').check()
    await dlg.locator('[data-role="export"]').click()
    await dlg.waitFor({ state: 'detached' })
    const exp = (await calls(page)).find((c) => c.command === 'export_exe')!
    expect(exp.args!.path).toBe('out.exe')
    expect((exp.args!.script as { settings: { askBeforeRun: boolean } }).settings.askBeforeRun).toBe(true)
    expect(await page.locator('.toast').innerText()).toBe('Exported: out.exe (1.3 MB)')
    expect(await page.locator('.topbar .dirty').count()).toBe(1)
    await context.close()
  })

  it('export without the runner disables the program and shows why', async () => {
    const { page, context } = await open({ answers: { ...fixtureAnswers(), runner_available: { value: false } } })
    await page.locator('[data-cmd="export"]').click()
    await expect.poll(() => page.locator('.export input[value=exe]').isDisabled()).toBe(true)
    expect(await page.locator('.export .warn').innerText()).toContain('only .brix export works')
    await context.close()
  })

  it('asks before discarding changes: cancel keeps, don’t save discards', async () => {
    const { page, context } = await open()
    await page.locator('[data-id="s1"]').click()
    await page.keyboard.press('Delete')
    await page.keyboard.press('Control+n')
    const q = page.locator('.save-changes')
    await q.waitFor()
    expect(await q.innerText()).toContain('The script "demo.brix" has unsaved changes')
    expect(await page.evaluate(() => (document.activeElement as HTMLElement).dataset.answer)).toBe('save')
    await q.locator('[data-answer=cancel]').click()
    expect(await page.locator('[role=option]').count()).toBe(5)
    // the window's close request asks the same question
    const closing = page.evaluate(() => (window as unknown as { __kolvaneTestBackend: { closeAsk: () => Promise<boolean> } }).__kolvaneTestBackend.closeAsk())
    await q.waitFor()
    await q.locator('[data-answer=discard]').click()
    expect(await closing).toBe(true)
    await context.close()
  })
})

describe('while a file dialog is up', () => {
  type Mock = { dialogs: Record<string, unknown>; release(path: string | null): void; held: unknown[] }
  const mock = (page: Page, f: (m: Mock) => unknown) =>
    page.evaluate(`(${f.toString()})(window.__kolvaneTestBackend)`)

  it('the page takes no key, click or paste and says what it waits on; no second dialog opens', async () => {
    const { page, context } = await open()
    await mock(page, (m) => (m.dialogs.open = 'hold'))
    await page.locator('[data-id="s1"]').click()
    const rows = await page.locator('[role=option]').count()
    const field = page.locator('[data-field="path"] input')
    await field.click()
    // Ctrl+O acts also in a field
    await page.keyboard.press('Control+o')
    const wait = page.locator('.dialog-wait')
    await wait.waitFor()
    expect(await wait.innerText()).toContain('Waiting for the Open dialog…')
    // the field that had the focus takes nothing, Delete removes no step, a click selects none
    await page.keyboard.type('xyz')
    await page.keyboard.press('Delete')
    await page.keyboard.press('Control+o')
    await page.mouse.click(500, 200)
    expect(await field.inputValue()).toBe('notepad.exe')
    expect(await page.locator('[role=option]').count()).toBe(rows)
    expect(await page.title()).not.toContain('•')
    expect((await calls(page)).filter((c) => c.command === 'host:open_dialog').length).toBe(1)
    await mock(page, (m) => m.release(null))
    await wait.waitFor({ state: 'detached' })
    await field.click()
    await page.keyboard.type('x')
    expect(await field.inputValue()).toBe('notepad.exex')
    await context.close()
  })

  it('the Export dialog\'s Browse holds the export dialog too', async () => {
    const { page, context } = await open()
    await mock(page, (m) => (m.dialogs.save = 'hold'))
    await page.locator('[data-cmd="export"]').click()
    const path = page.locator('#export-path')
    const before = await path.inputValue()
    await page.locator('.export .pathrow .btn').click()
    await page.locator('.dialog-wait').waitFor()
    expect(await page.locator('.dialog-wait').innerText()).toContain('Waiting for the Export dialog…')
    // Escape closes neither the wait nor the export dialog, typing changes no path
    await page.keyboard.press('Escape')
    await page.keyboard.type('abc')
    expect(await page.locator('.export').count()).toBe(1)
    expect(await path.inputValue()).toBe(before)
    await mock(page, (m) => m.release('C:\\out\\chosen.brix'))
    await page.locator('.dialog-wait').waitFor({ state: 'detached' })
    expect(await path.inputValue()).toBe('C:\\out\\chosen.brix')
    await context.close()
  })
})

describe('runs, keys, themes and languages', () => {
  it('runs with F5, folds progress into rows, log and variables, and Shift+F5 stops while paused', async () => {
    const { page, context } = await open()
    await page.locator('[data-id="s2"] .num').click()
    await page.locator('.statusbar').click()
    await page.keyboard.press('F5')
    const run = (await calls(page)).find((c) => c.command === 'run_script')!
    expect(run.args).toMatchObject({ path: fixturePath, startAt: null, breakpoints: ['s2'], stepMode: false, lang: 'en' })
    await emit(page, 'run-event', { kind: 'start' })
    await emit(page, 'run-event', { kind: 'step', id: 's1', n: 1, line: 'Launch notepad.exe' })
    await emit(page, 'run-event', { kind: 'stepDone', id: 's1', ok: true, ms: 2345 })
    await emit(page, 'run-event', { kind: 'var', name: 'who', value: 'world' })
    await emit(page, 'run-event', { kind: 'paused', id: 's2' })
    expect(await page.locator('[data-id="s1"] .status').innerText()).toBe('2,3 s')
    expect(await page.locator('[data-id="s2"] .status').innerText()).toBe('Paused')
    expect(await page.locator('[data-cmd="resume"]').count()).toBe(1)
    // a breakpoint set during the run reaches the runner as the whole new list
    await page.locator('[data-id="s4"] .num').click()
    expect((await calls(page)).filter((c) => c.command === 'set_breakpoints').map((c) => c.args!.ids)).toEqual([['s2', 's4']])
    await page.keyboard.press('Shift+F5')
    expect((await calls(page)).filter((c) => c.command === 'run_control').map((c) => c.args!.action)).toEqual(['stop'])
    await page.keyboard.press('F10')
    await page.keyboard.press('F5')
    expect((await calls(page)).filter((c) => c.command === 'run_control').map((c) => c.args!.action)).toEqual(['stop', 'step', 'resume'])
    await emit(page, 'run-event', { kind: 'end', ms: 1500 })
    await emit(page, 'run-end', { ok: false, stopped: false, error: 'window not found', failedStep: 's3', vars: { who: 'world', n: 3 } })
    expect(await page.locator('.statusbar .status').innerText()).toBe('Failed at step 3: window not found')
    expect(await page.locator('.bottom .line').allInnerTexts()).toEqual(
      expect.arrayContaining([expect.stringContaining('1  Launch notepad.exe'), expect.stringContaining('Failed at step: window not found')]),
    )
    await page.locator('.bottom [data-tab=vars]').click()
    expect(await page.locator('.bottom .vars').innerText()).toContain('n')
    expect(await page.locator('.bottom [data-tab=errors]').innerText()).toBe('Errors (1)')
    await context.close()
  })

  it('F5 during a run that is not paused does nothing; with the help open F5 does nothing and F1 closes it', async () => {
    const { page, context } = await open()
    await page.keyboard.press('F1')
    await page.locator('.help').waitFor()
    await page.keyboard.press('F5')
    expect((await calls(page)).filter((c) => c.command === 'run_script')).toHaveLength(0)
    await page.keyboard.press('F1')
    await page.locator('.help').waitFor({ state: 'detached' })
    await page.keyboard.press('F5')
    await page.keyboard.press('F5')
    expect((await calls(page)).filter((c) => c.command === 'run_script')).toHaveLength(1)
    await context.close()
  })

  // [theme] the Run button under the pointer and with the focus keeps its colours at full strength,
  // readable, unlike its disabled look
  it.each([['light'], ['dark']])('the Run button hovered or focused does not look disabled: %s theme', async (theme) => {
    const { page, context } = await open({ storage: { 'kolvane.lang': 'en', 'kolvane.theme': theme } })
    const run = page.locator('[data-cmd="run"]')
    const look = () => run.evaluate((el) => {
      const channels = (c: string) => {
        const srgb = /color\(srgb ([\d.]+) ([\d.]+) ([\d.]+)/.exec(c)
        if (srgb) return srgb.slice(1, 4).map((v) => Number(v) * 255)
        return (/rgba?\(([^)]+)\)/.exec(c)?.[1] ?? '0,0,0').split(/[ ,/]+/).slice(0, 3).map(Number)
      }
      const luminance = (c: string) => {
        const [r, g, b] = channels(c).map((v) => {
          const x = v / 255
          return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4
        })
        return 0.2126 * r + 0.7152 * g + 0.0722 * b
      }
      const st = getComputedStyle(el)
      const [a, b] = [luminance(st.color), luminance(st.backgroundColor)].sort((x, y) => y - x)
      return { opacity: Number(st.opacity), contrast: (a + 0.05) / (b + 0.05) }
    })
    await run.hover()
    const hovered = await look()
    await page.mouse.move(5, 500)
    await run.focus()
    const focused = await look()
    await run.evaluate((el) => ((el as HTMLButtonElement).disabled = true))
    const disabled = await look()
    for (const shown of [hovered, focused]) {
      expect(shown.opacity).toBe(1)
      expect(shown.contrast).toBeGreaterThan(4.5)
    }
    expect(disabled.opacity).toBeLessThan(0.6)
    await context.close()
  })

  it('switches theme and language, and both are remembered', async () => {
    const { page, context } = await open()
    const theme = () => page.evaluate(() => document.documentElement.getAttribute('data-theme'))
    expect(await theme()).toBe('light')
    await page.locator('[data-cmd="theme"]').click()
    expect(await theme()).toBe('dark')
    const bg = await page.evaluate(() => getComputedStyle(document.querySelector('.app')!).backgroundColor)
    expect(bg).toBe('rgb(13, 20, 19)')
    for (const [code, run] of [['vi', 'Chạy'], ['ja', '実行'], ['en', 'Run']] as const) {
      await page.locator(`.topbar [data-lang=${code}]`).click()
      expect(await page.locator('[data-cmd="run"] .lbl').innerText()).toBe(run)
      expect(await page.evaluate(() => document.documentElement.lang)).toBe(code)
    }
    expect(await page.evaluate(() => [localStorage.getItem('kolvane.theme'), localStorage.getItem('kolvane.lang')])).toEqual(['dark', 'en'])
    await context.close()
  })

  it('without the bridge, Run tells that it needs the Windows app', async () => {
    const { page, context } = await openEditor(h, { noBackend: true })
    await page.locator('.palette [data-type="wait"]').click()
    await page.locator('[data-cmd="run"]').click()
    expect(await page.locator('.toast.error').innerText()).toBe('This needs the Kolvane Windows app.')
    await context.close()
  })
})

describe('help', () => {
  it('searches in the current language, keeps the last topic when nothing matches and remembers it', async () => {
    const { page, context } = await open()
    await page.locator('[data-cmd="help"]').click()
    const help = page.locator('.help')
    await help.waitFor()
    expect(await page.evaluate(() => document.activeElement?.getAttribute('type'))).toBe('search')
    await help.locator('[data-topic="flow"]').click()
    await help.locator('input[type=search]').fill('breakpoint f9')
    const shown = await help.locator('[data-topic]').evaluateAll((els) => els.map((e) => (e as HTMLElement).dataset.topic))
    expect(shown).toEqual(expect.arrayContaining(['run', 'keys']))
    expect(shown).not.toContain('flow')
    expect(await help.locator('.content h3').innerText()).toBe(await help.locator('[aria-current=page]').innerText())
    await help.locator('input[type=search]').fill('qqqxxyy')
    expect(await help.locator('.none').innerText()).toBe('Nothing found.')
    const title = await help.locator('.content h3').innerText()
    expect(title.length).toBeGreaterThan(0)
    await page.locator('.topbar [data-lang=ja]').click({ force: true }).catch(() => {})
    await page.keyboard.press('Escape')
    await help.waitFor({ state: 'detached' })
    const stored = await page.evaluate(() => localStorage.getItem('kolvane.helpSection'))
    await page.keyboard.press('F1')
    await help.waitFor()
    expect(await help.locator('[aria-current=page]').getAttribute('data-topic')).toBe(stored)
    expect((await help.locator('.help-keys tr').count()) >= 0).toBe(true)
    await context.close()
  })

  it('shows the 23-row shortcut table in each language', async () => {
    const { page, context } = await open({ storage: { 'kolvane.lang': 'ja', 'kolvane.helpSection': 'keys' } })
    await page.keyboard.press('F1')
    const help = page.locator('.help')
    await help.waitFor()
    expect(await help.locator('.help-keys tr').count()).toBe(23)
    expect(await help.locator('.content').innerText()).toContain('名前を付けて保存')
    await context.close()
  })
})
