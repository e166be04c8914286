// The run confirmation window "KolvaneConfirm": says what a script will do
// and asks Run, Edit or Cancel (and, for a downloaded script, whether to ask
// again). Modal, with its own message loop on the calling thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "core/desktop/confirm_layout.h"
#include "core/script/scan.h"
#include "core/win/gfx.h"

namespace kolvane {

inline constexpr wchar_t kConfirmClass[] = L"KolvaneConfirm";

// Cancel when the window cannot be made; Closed when it was closed without
// a choice.
ConfirmChoice show_confirm_window(const std::string& name, bool downloaded, Lang lang, std::uint64_t step_count,
                                  const ScriptScan& scan);

// Lays out (and with `draw`, paints and keeps the hit list); the client
// height the content needs.
std::int32_t paint_confirm(GfxContext& ctx, ConfirmView& view, std::int32_t width, bool draw);
LRESULT CALLBACK confirm_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace kolvane
