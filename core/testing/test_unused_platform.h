// A desktop for tests of steps that must never reach it: every call fails
// the test. Tests that need one operation derive and override it.
#pragma once

#include <gtest/gtest.h>

#include "core/engine/platform.h"

namespace kolvane {

// Each operation ends in no(), which marks the running test as failed and hands back an error. The
// code under test then takes its ordinary failure path instead of going on with a made-up result,
// and the test can still run to its end. Operations that a derived class leaves alone keep this
// behaviour.
class UnusedPlatform : public Platform {
 protected:
  // ADD_FAILURE records the failure without returning, so it can stand in a function that has a
  // result, and one test can report several unexpected calls. Being protected, this is open to the
  // overrides of derived classes too.
  Status no() { ADD_FAILURE() << "platform called"; return fail("unexpected"); }

 public:
  Status launch(const std::string&, const std::string&, const std::string&,
                const std::optional<WinSel>&, bool, Timeout) override { return no(); }
  Status open(const std::string&) override { return no(); }
  // The Error is taken out of the Status so that it can become a result of another type.
  Result<bool> window_wait(const WinSel&, bool, Timeout) override { return no().take_error(); }
  Status window_focus(const WinSel&, Timeout) override { return no(); }
  Status window_close(const WinSel&, Timeout) override { return no(); }
  Status window_state(const WinSel&, WindowState, Timeout) override { return no(); }
  Status window_move(const WinSel&, Rect, Timeout) override { return no(); }
  Status ui_click(const Target&, MouseButton, bool, const std::vector<std::uint16_t>&,
                  Timeout) override { return no(); }
  Status ui_type(const std::optional<Target>&, const std::string&, TypeMode, bool,
                 Timeout) override { return no(); }
  Status ui_keys(const std::optional<Target>&, const std::vector<KeyCombo>&, Timeout) override {
    return no();
  }
  Result<bool> ui_wait(const Target&, bool, Timeout) override { return no().take_error(); }
  Result<std::string> ui_read(const Target&, const std::string&, Timeout) override {
    return no().take_error();
  }
  Status mouse_move(std::int32_t, std::int32_t, const std::optional<WinSel>&, Timeout) override {
    return no();
  }
  Status mouse_scroll(std::int32_t, const std::optional<Target>&, Timeout) override { return no(); }
  Result<std::string> clipboard_get() override { return no().take_error(); }
  Status clipboard_set(const std::string&) override { return no(); }
  Status screenshot(const std::string&, const std::optional<WinSel>&, Timeout) override {
    return no();
  }
  Status message(const std::string&, const std::string&) override { return no(); }
  Result<std::optional<std::string>> ask(const std::string&, const std::string&,
                                         const std::string&) override {
    return no().take_error();
  }
};

}  // namespace kolvane
