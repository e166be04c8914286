// Runs in the page before the interface loads (Playwright's init script): a stand-in for the
// editor window's bridge object that records every command and lets a test answer commands and send events.
;(() => {
  const listeners = {}
  const mock = {
    calls: [],
    answers: {},
    dialogs: { open: null, save: null, pick: null },
    title: '',
    closeAsk: null,
    // a dialog answered 'hold' stays up until the test calls release(path)
    held: [],
    release(path) {
      for (const done of mock.held.splice(0)) done(path)
    },
    dialog(answer) {
      return answer === 'hold' ? new Promise((done) => mock.held.push(done)) : Promise.resolve(answer)
    },
    invoke(command, args) {
      mock.calls.push({ command, args: args === undefined ? null : JSON.parse(JSON.stringify(args)) })
      if (command === 'host:open_dialog') return mock.dialog(args && args.directory !== undefined ? mock.dialogs.pick : mock.dialogs.open)
      if (command === 'host:save_dialog') return mock.dialog(mock.dialogs.save)
      const a = mock.answers[command]
      // a back end that has ended answers nothing
      if (a && a.silent) return new Promise(() => {})
      if (a && Object.prototype.hasOwnProperty.call(a, 'error')) return Promise.reject(a.error)
      return Promise.resolve(a === undefined ? null : JSON.parse(JSON.stringify(a.value)))
    },
    listen(event, handler) {
      ;(listeners[event] = listeners[event] || []).push(handler)
      return Promise.resolve(() => {
        listeners[event] = (listeners[event] || []).filter((h) => h !== handler)
      })
    },
    emit(event, payload) {
      for (const h of listeners[event] || []) h(payload)
    },
    onCloseRequested(ask) {
      mock.closeAsk = ask
      return Promise.resolve(() => {
        mock.closeAsk = null
      })
    },
  }
  // The editor window's bridge object, as the page sees it inside Kolvane.
  window.__KOLVANE__ = { invoke: mock.invoke, listen: mock.listen, onCloseRequested: mock.onCloseRequested }
  window.__kolvaneTestBackend = mock
})()
