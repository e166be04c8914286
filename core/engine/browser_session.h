// The open browser connection a script context holds. The browser module
// derives its DevTools session from this and fills in the browser steps;
// the engine only owns it and drops it (closing the connection, leaving the
// browser window open) when the context ends or a new one replaces it.
#pragma once

namespace kolvane {

class BrowserSession {
 public:
  virtual ~BrowserSession() = default;

 protected:
  BrowserSession() = default;
  BrowserSession(const BrowserSession&) = delete;
  BrowserSession& operator=(const BrowserSession&) = delete;
};

}  // namespace kolvane
