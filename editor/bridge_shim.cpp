// The script that the window host adds to every document before its own
// scripts run: one global object through which the interface reaches the
// back end, the page's alert and confirm as message boxes, the close veto,
// and the browser behaviour that an application window must not have.
#include "editor/cdp_host.h"

namespace kolvane::editor {

// Runs before the page's scripts, and does nothing where the binding is absent or the bridge
// already stands. The counters and maps live in the closure, so freezing the bridge fixes its
// methods but not their state. invoke files its promise under a new id before it calls the
// binding, and __answer settles it and drops the id, so a second answer is ignored. A worked case
// for room: a batch ends at mark 1500, 200 later payloads raise given to 1700, and 1150 are held;
// ahead is 1150 - 200 = 950, so with most 1000 the batch is answered, with 1150.
const char kBridgeShim[] = R"js((() => {
  if (window.__KOLVANE__ || typeof window.__kolvaneInvoke !== 'function') return;
  const binding = window.__kolvaneInvoke;
  const calls = new Map();
  const listeners = new Map();
  const parts = new Map();  // texts that come in parts, by delivery
  // Per event, what each listener still holds of its payloads, not yet applied.
  const holders = new Map();
  // Per event, how many payloads have been given to its listeners.
  const given = new Map();
  let next = 0;
  let closeHandler = null;
  let closeAllowed = false;

  const send = (name, args) => new Promise((resolve, reject) => {
    const id = ++next;
    calls.set(id, { resolve, reject });
    binding(JSON.stringify({ id, name: String(name), args: args === undefined ? {} : args }));
  });

  // Settles once the event's listeners hold no more than `most` of the
  // payloads given up to `mark`, or after `ms`; those given later do not
  // count, so that a delivery is answered as soon as its own payloads are
  // near their turn, whatever came after it. A short timer looks again: it
  // runs soon after the frame in which the listeners applied what they
  // hold (a frame's own callback would run only in the frame after), and
  // also in a window that draws no frames.
  const room = (event, mark, most, ms) => new Promise((resolve) => {
    const until = performance.now() + ms;
    const look = () => {
      const held = bridge.__held(event);
      const ahead = held - ((given.get(event) || 0) - mark);
      if (ahead <= most || performance.now() >= until) resolve(held);
      else setTimeout(look, 2);
    };
    look();
  });

  const bridge = {
    invoke: (name, args) => send(name, args),
    // `held`, when given, tells how many payloads the listener has taken but
    // not applied yet; the back end waits while a listener lags far behind.
    listen(event, handler, held) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      if (!holders.has(name)) holders.set(name, new Set());
      const entry = (payload) => handler(payload);
      const count = typeof held === 'function' ? () => held() : null;
      listeners.get(name).add(entry);
      if (count) holders.get(name).add(count);
      return Promise.resolve(() => {
        listeners.get(name)?.delete(entry);
        if (count) holders.get(name)?.delete(count);
      });
    },
    // The window closes only when the handler answers true.
    onCloseRequested(handler) {
      closeHandler = handler;
      return Promise.resolve(() => { if (closeHandler === handler) closeHandler = null; });
    },
    __answer(id, ok, value) {
      const call = calls.get(id);
      if (!call) return;
      calls.delete(id);
      if (ok) call.resolve(value); else call.reject(value);
    },
    __emit(event, payload) {
      given.set(event, (given.get(event) || 0) + 1);
      for (const h of [...(listeners.get(event) || [])]) {
        try { h(payload); } catch (e) { console.error(e); }
      }
    },
    // A long JSON text comes in parts, then the call that takes it whole.
    __part(n, text) {
      if (!parts.has(n)) parts.set(n, []);
      parts.get(n).push(text);
    },
    __answerParts(id, n) {
      const text = (parts.get(n) || []).join('');
      parts.delete(n);
      let value;
      try { value = JSON.parse(text); } catch (e) {
        bridge.__answer(id, false, 'the answer is too large for the window');
        return;
      }
      bridge.__answer(id, true, value);
    },
    __emitParts(event, n) {
      const text = (parts.get(n) || []).join('');
      parts.delete(n);
      let payload;
      try { payload = JSON.parse(text); } catch (e) { console.error(e); return; }
      bridge.__emit(event, payload);
    },
    // A batch: one listener call per payload, in order, all in this task,
    // to the listeners there were when it came. Answers what they still
    // hold unapplied afterwards.
    __emitAll(event, payloads) {
      const hs = [...(listeners.get(event) || [])];
      given.set(event, (given.get(event) || 0) + payloads.length);
      for (const payload of payloads) {
        for (const h of hs) {
          try { h(payload); } catch (e) { console.error(e); }
        }
      }
      return bridge.__held(event);
    },
    // A batch whose answer waits until the listeners hold no more than
    // `most` payloads of the event unapplied up to its last one, or `ms` at
    // the longest: the back end sends on then, without asking again and
    // again. Answers what they still hold. The back end sends the payloads
    // as the JSON text of their list.
    __emitAllWhen(event, payloads, most, ms) {
      let list = payloads;
      if (typeof payloads === 'string') {
        try { list = JSON.parse(payloads); } catch (e) { console.error(e); list = []; }
      }
      bridge.__emitAll(event, Array.isArray(list) ? list : []);
      return room(event, given.get(event) || 0, most, ms);
    },
    // The payloads of the event taken but not applied yet, by all its listeners.
    __held(event) {
      let n = 0;
      for (const count of [...(holders.get(event) || [])]) {
        try {
          const c = Number(count());
          if (Number.isFinite(c) && c > 0) n += c;
        } catch (e) { console.error(e); }
      }
      return n;
    },
    // The same question guards a reload, which then reloads instead.
    async __closeRequested(reload) {
      let ok = true;
      if (closeHandler) {
        try { ok = (await closeHandler()) === true; } catch (e) { ok = false; }
      }
      if (!ok) return;
      if (reload) { closeAllowed = true; location.reload(); }
      else send('host:close', {}).catch(() => {});
    },
    __allowClose() { closeAllowed = true; },
  };
  Object.defineProperty(window, '__KOLVANE__', { value: Object.freeze(bridge) });

  window.alert = (message) => {
    send('host:alert', { text: message === undefined ? '' : String(message) }).catch(() => {});
  };
  window.confirm = (message) => send('host:confirm', { text: message === undefined ? '' : String(message) });
  window.print = () => {};

  addEventListener('beforeunload', (e) => {
    if (closeHandler && !closeAllowed) { e.preventDefault(); e.returnValue = ''; }
  }, true);

  // Reload, history, developer tools, print and view-source stay with the page.
  addEventListener('keydown', (e) => {
    const k = e.key;
    const ctrl = e.ctrlKey || e.metaKey;
    const lower = typeof k === 'string' ? k.toLowerCase() : '';
    const blocked =
      k === 'F5' || k === 'F12' || k === 'BrowserBack' || k === 'BrowserForward' || k === 'BrowserRefresh' ||
      (e.altKey && (k === 'ArrowLeft' || k === 'ArrowRight' || k === 'Home')) ||
      (ctrl && (lower === 'r' || lower === 'p' || lower === 'u' || lower === 's' || lower === 'o' || lower === 'f5')) ||
      (ctrl && e.shiftKey && (lower === 'i' || lower === 'j' || lower === 'c'));
    if (blocked) e.preventDefault();
  }, true);

  // A dropped file would replace the page.
  const carriesFiles = (e) => !!e.dataTransfer && Array.from(e.dataTransfer.types || []).includes('Files');
  addEventListener('dragover', (e) => {
    if (carriesFiles(e)) { e.preventDefault(); e.dataTransfer.dropEffect = 'none'; }
  }, true);
  addEventListener('drop', (e) => { if (carriesFiles(e)) e.preventDefault(); }, true);

  // Nothing the page does takes the window away from the interface.
  if (window.navigation) {
    navigation.addEventListener('navigate', (e) => {
      if (e.cancelable && new URL(e.destination.url).origin !== location.origin) e.preventDefault();
    });
  }
  // Links never take the window away from the interface.
  addEventListener('click', (e) => {
    const a = e.target && e.target.closest ? e.target.closest('a[href]') : null;
    if (a && new URL(a.href, location.href).origin !== location.origin) e.preventDefault();
  }, true);

  addEventListener('resize', () => {
    if (window.top === window && (outerWidth < 1000 || outerHeight < 640)) send('host:min_size', {}).catch(() => {});
  });
})();
)js";

}  // namespace kolvane::editor
