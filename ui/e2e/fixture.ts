// A small script that the stand-in back end hands to the editor at start.
export const fixturePath = 'C:\\Scripts\\demo.brix'

export function fixtureScript() {
  return {
    format: 'kolvane',
    version: 1,
    name: 'demo',
    settings: { stepDelay: 150, timeout: 10, onError: 'stop', retries: 0, askBeforeRun: false, runAsAdmin: false, abortHotkey: 'Pause', showOverlay: true },
    vars: [{ name: 'who', value: 'world', ask: false }],
    steps: [
      { id: 's1', type: 'launch', enabled: true, params: { path: 'notepad.exe', wait: true } },
      { id: 's2', type: 'if', enabled: true, params: { cond: 'count > 0' }, children: [], else: [] },
      { id: 's3', type: 'ui.type', enabled: true, params: { text: 'Hello {{who}}', mode: 'keys' } },
      { id: 's4', type: 'loop', enabled: true, params: { mode: 'count', count: 2, indexVar: 'round' }, children: [{ id: 's5', type: 'wait', enabled: true, params: { seconds: 1 } }] },
      { id: 's6', type: 'message', enabled: true, params: { text: 'done' } },
    ],
  }
}

/** Answers that make the editor open the fixture at start and save anywhere. */
export function fixtureAnswers(): Record<string, { value?: unknown; error?: string }> {
  return {
    startup_path: { value: fixturePath },
    open_script: { value: { path: fixturePath, script: fixtureScript(), embedded: false } },
    runner_available: { value: true },
  }
}
