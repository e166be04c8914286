import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { answer, calls, emit, openEditor, startHarness, type Harness } from './harness'
import { fixtureAnswers, fixturePath } from './fixture'

let h: Harness
beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})

async function open(opts: Parameters<typeof openEditor>[1] = {}) {
  const { page, context } = await openEditor(h, { answers: fixtureAnswers(), ...opts })
  await page.waitForSelector('[data-id="s1"]')
  return { page, context }
}

async function savedScript(page: Page): Promise<{ steps: { id: string; type: string; params: Record<string, unknown> }[] }> {
  await page.locator('.statusbar').click()
  await page.keyboard.press('Control+s')
  await expect.poll(async () => (await calls(page)).filter((c) => c.command === 'save_script').length).toBeGreaterThan(0)
  return (await calls(page)).filter((c) => c.command === 'save_script').pop()!.args!.script as never
}

describe('target and window fields', () => {
  it('picks, tests and hand-edits an element path', async () => {
    const target = { window: { title: '* - Notepad', process: 'notepad.exe' }, path: [{ type: 'Edit', name: 'Text editor', aid: '', cls: '', idx: 0 }, { type: 'Button', aid: 'ok', idx: 2 }] }
    const { page, context } = await open({ answers: { ...fixtureAnswers(), pick_element: { value: target }, test_target: { value: false } } })
    await page.locator('[data-id="s3"]').click()
    const field = page.locator('[data-field="target"]')
    await field.locator('button', { hasText: 'Pick on screen' }).click()
    await expect.poll(() => field.locator('.seg').allInnerTexts()).toEqual(['Edit "Text editor"', '› Button #ok [2]'])
    await field.locator('button', { hasText: 'Test' }).click()
    await expect.poll(() => page.locator('.toast.error').innerText()).toBe('Not found on screen')
    const test = (await calls(page)).find((c) => c.command === 'test_target')!
    expect(test.args!.target).toEqual(target)
    await field.locator('[data-role="edit-path"]').click()
    await field.locator('textarea').fill('{}')
    await field.locator('[data-role="edit-path"]').click()
    expect(await field.locator('textarea').count()).toBe(1)
    await field.locator('textarea').fill('')
    await field.locator('[data-role="edit-path"]').click()
    expect(await field.locator('textarea').count()).toBe(0)
    const script = await savedScript(page)
    expect(script.steps[2].params.target).toEqual({ window: target.window, path: [] })
    await field.locator('button', { hasText: 'Clear' }).click()
    expect('target' in (await savedScript(page)).steps[2].params).toBe(false)
    await context.close()
  })

  it('a window field whose title and process are emptied is removed', async () => {
    const { page, context } = await open()
    await page.locator('.palette [data-type="window.focus"]').click()
    const field = page.locator('[data-field="window"]')
    await field.locator('input').nth(0).fill('notepad.exe')
    await field.locator('input').nth(1).fill('* - Notepad')
    let steps = (await savedScript(page)).steps
    expect(steps.find((s) => s.type === 'window.focus')!.params.window).toEqual({ process: 'notepad.exe', title: '* - Notepad' })
    await field.locator('input').nth(0).fill('')
    await field.locator('input').nth(1).fill('')
    steps = (await savedScript(page)).steps
    expect('window' in steps.find((s) => s.type === 'window.focus')!.params).toBe(false)
    await context.close()
  })

  it('the toolbar pick fills the current step’s target, or adds a click', async () => {
    const target = { window: { process: 'calc.exe' }, path: [{ type: 'Button', name: 'Seven' }] }
    const { page, context } = await open({ answers: { ...fixtureAnswers(), pick_element: { value: target } } })
    await page.locator('[data-id="s1"]').click()
    await page.locator('[data-cmd="pick"]').click()
    await expect.poll(() => page.locator('[role=option]').count()).toBe(7)
    expect(await page.locator('[role=option]').nth(1).innerText()).toContain('Button "Seven"')
    await page.locator('[data-id="s3"]').click()
    await page.locator('[data-cmd="pick"]').click()
    await expect.poll(async () => (await savedScript(page)).steps[3].params.target).toEqual(target)
    await context.close()
  })
})

describe('number fields', () => {
  it('keep what is typed key by key and store what it means', async () => {
    const { page, context } = await open()
    await page.locator('.palette [data-type="wait"]').click()
    const seconds = page.locator('[data-field="seconds"] input')
    await seconds.click()
    await page.keyboard.press('End')
    await page.keyboard.press('Backspace')
    await page.keyboard.type('1,5')
    expect(await seconds.inputValue()).toBe('1,5')
    let steps = (await savedScript(page)).steps
    expect(steps.find((s) => s.type === 'wait')!.params.seconds).toBe(1.5)
    expect(await seconds.inputValue()).toBe('1.5')

    await page.locator('.topbar .file').click()
    const delay = page.locator('#set-stepDelay')
    await delay.click()
    await page.keyboard.press('End')
    for (let i = 0; i < 3; i++) await page.keyboard.press('Backspace')
    expect(await delay.inputValue()).toBe('')
    await page.keyboard.type('50')
    expect(await delay.inputValue()).toBe('50')
    await page.keyboard.press('Escape')
    const script = (await savedScript(page)) as unknown as { settings: { stepDelay: number } }
    expect(script.settings.stepDelay).toBe(50)
    await context.close()
  })
})

describe('the back end', () => {
  it('a save that gets no answer says that the back end has ended; the document stays unsaved', async () => {
    const { page, context } = await open({ answers: { ...fixtureAnswers(), save_script: { silent: true } }, fakeClock: true })
    await page.locator('.palette [data-type="wait"]').click()
    await page.locator('.statusbar').click()
    await page.keyboard.press('Control+s')
    await expect.poll(async () => (await calls(page)).some((c) => c.command === 'save_script')).toBe(true)
    await page.clock.fastForward(60_000)
    await expect.poll(() => page.locator('.toast.error').innerText()).toContain("The editor's back end has ended")
    expect(await page.locator('.topbar .dirty').count()).toBe(1)
    await context.close()
  })
})

describe('bottom panel and recent files', () => {
  it('shows values, leads from a log line to its step, and clears the log', async () => {
    const { page, context } = await open()
    await page.locator('.statusbar').click()
    await page.keyboard.press('F5')
    await emit(page, 'run-event', { kind: 'step', id: 's5', n: 5, line: 'Wait 1 s' })
    await emit(page, 'run-event', { kind: 'var', name: 'n', value: 3 })
    await emit(page, 'run-event', { kind: 'var', name: 's', value: '3' })
    await emit(page, 'run-event', { kind: 'var', name: 'l', value: [1, 'a'] })
    await page.locator('[data-id="s1"]').click()
    await page.locator('.bottom .line.link').first().click()
    expect(await page.locator('[data-id="s5"]').getAttribute('aria-selected')).toBe('true')
    expect(await page.locator('[data-id="s1"]').getAttribute('aria-selected')).toBe('false')
    await page.locator('.bottom [data-tab=vars]').click()
    expect(await page.locator('.bottom .vars .value').allInnerTexts()).toEqual(['3', '3', '[1,"a"]'])
    await page.locator('.bottom [data-tab=log]').click()
    await page.locator('.bottom .clear').click()
    expect(await page.locator('.bottom .line').count()).toBe(0)
    await emit(page, 'run-event', { kind: 'log', level: 'warn', text: 'later' })
    expect(await page.locator('.bottom .line').allInnerTexts()).toEqual([expect.stringContaining('later')])
    await context.close()
  })

  it('a recent file that no longer opens is dropped and its message shown', async () => {
    const { page, context } = await open({
      storage: { 'kolvane.lang': 'en', 'kolvane.recent': JSON.stringify(['D:\\gone.brix', fixturePath]) },
    })
    await answer(page, 'open_script', { error: 'cannot read D:\\gone.brix: The system cannot find the file specified. (os error 2)' })
    await page.locator('[data-cmd="recent"]').click()
    const menu = page.locator('.ctx-menu')
    await menu.waitFor()
    expect(await menu.locator('.label').allInnerTexts()).toEqual(expect.arrayContaining(['gone.brix', 'Clear the list']))
    await menu.locator('button', { hasText: 'gone.brix' }).click()
    await expect.poll(() => page.locator('.toast.error').innerText()).toContain('cannot read D:\\gone.brix')
    await page.locator('[data-cmd="recent"]').click()
    expect(await page.locator('.ctx-menu .label').allInnerTexts()).not.toContain('gone.brix')
    await context.close()
  })
})
