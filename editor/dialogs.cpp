/*
 * Sends each dialog and message either to the test hook or to the platform. The hook is asked
 * first on every call, and the system functions run only when it is off. Answers are consumed from
 * the front of a file shared by file dialogs and confirms, so a test must write them in the order
 * in which the dialogs come up.
 */
#include "editor/dialogs.h"

#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <chrono>

#include "core/os/env.h"
#include "core/os/files.h"

namespace kolvane::editor {
namespace {
// Held over both the read and the write back, so that two dialogs on different threads cannot take
// the same line.
std::mutex g_hook_lock;

// Takes the file's first line; none when the file is empty.
std::optional<std::string> take_line(const std::string& file) {
  std::lock_guard<std::mutex> hold(g_hook_lock);
  auto text = fsys::read_file(file);
  std::string all = text ? *text : std::string();
  if (all.empty()) return std::nullopt;
  std::size_t nl = all.find('\n');
  // With "a.brix\nok\n" this yields "a.brix" and leaves "ok\n" for the next dialog; without a line
  // end the whole text is the line.
  std::string line = all.substr(0, nl);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  (void)fsys::write_file(file, nl == std::string::npos ? std::string() : all.substr(nl + 1), false);
  return line;
}
}  // namespace

// The outer optional is none when the hook is off, the inner one when the dialog is cancelled. A
// file with no lines left counts as cancelled.
std::optional<std::optional<std::string>> test_dialog_answer() {
  auto file = get_env_var("KOLVANE_TEST_DIALOGS");
  if (!file || file->empty()) return std::nullopt;
  std::string line = take_line(*file).value_or("");
  // "wait": the dialog stays up until the test writes its answer.
  while (line == "wait") {
    // The lock is free while sleeping, so other dialogs and messages can go on.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // While the file is empty the line stays "wait" and the polling continues.
    if (auto next = take_line(*file)) line = *next;
  }
  if (line.empty() || line == "cancel") return std::optional<std::string>{};
  return std::optional<std::string>{line};
}

bool test_dialog_message(std::string_view text) {
  auto file = get_env_var("KOLVANE_TEST_DIALOGS");
  if (!file || file->empty()) return false;
  std::lock_guard<std::mutex> hold(g_hook_lock);
  std::string line(text);
  line += '\n';
  (void)fsys::write_file(*file + ".shown", line, true);
  return true;
}

std::optional<std::string> show_file_dialog(const FileDialog& d) {
  if (auto hooked = test_dialog_answer()) return *hooked;
  return system_file_dialog(d);
}

void show_message(std::string_view caption, std::string_view text) {
  if (test_dialog_message(text)) return;
  system_message(caption, text);
}

bool show_confirm(std::string_view caption, std::string_view text) {
  if (auto hooked = test_dialog_answer()) {
    (void)test_dialog_message(text);
    // Only the exact text "ok" confirms; a cancelled answer is an empty optional and compares
    // unequal.
    return *hooked == std::optional<std::string>("ok");
  }
  return system_confirm(caption, text);
}

}  // namespace kolvane::editor
