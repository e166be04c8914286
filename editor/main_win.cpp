// Kolvane.exe: the editor's entry. The window host shows the packed
// interface and carries its commands to the back end until the window is
// closed.
#include <windows.h>

#include <memory>

#include "core/os/text.h"
#include "editor/assets.h"
#include "editor/cdp_host.h"
#include "editor/commands.h"
#include "editor/runner_jobs.h"

namespace kolvane::editor {
namespace {

struct AppContext {
  WindowConfig config;
  std::span<const Asset> assets;
};

DWORD WINAPI build_context(void* param) {
  auto* ctx = static_cast<AppContext*>(param);
  ctx->config = WindowConfig{};
  ctx->assets = packed_ui_assets();
  return 0;
}

// Runs and recordings see the end of their input and stop, as they would
// if the editor just ended; they get a moment for that, so that their logs
// are whole and their pumps remove the runs' script copies (each pump holds
// the state until it is done). Whatever still runs then ends with the
// editor.
void let_runner_jobs_stop(const std::shared_ptr<AppState>& state) {
  for (Slot* slot : {&state->runner, &state->recorder}) {
    std::lock_guard<std::mutex> hold(slot->lock);
    slot->pipe.reset();
  }
  for (int i = 0; i < 50 && state.use_count() > 1; ++i) Sleep(100);
}

[[noreturn]] void stop(const std::string& message) {
  MessageBoxW(nullptr, widen(message).c_str(), L"Kolvane", MB_OK | MB_ICONERROR);
  ExitProcess(101);
}

int run_editor() {
  // Script copies of editors that were killed hold whole scripts.
  remove_stale_temp_files();
  auto editor = std::make_shared<Editor>();
  editor->arguments = proc::command_line_arguments(0, nullptr);
  auto host = std::make_shared<CdpHost>();
  editor->window = host;

  AppContext ctx;
  HANDLE t = CreateThread(nullptr, 8u << 20, build_context, &ctx, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!t) stop("unable to create thread with 8MiB stack");
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  if (ctx.assets.empty()) ExitProcess(101);

  auto ran = host->run(ctx.config, ctx.assets,
                       [editor](std::string_view name, const Value& args, WindowHost&, Answer answer) {
                         return dispatch(*editor, name, args, std::move(answer));
                       });
  if (!ran) stop("error while running Kolvane: " + ran.error());
  let_runner_jobs_stop(editor->state);
  ExitProcess(0);
}

}  // namespace
}  // namespace kolvane::editor

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return kolvane::editor::run_editor(); }
