// The runner's plain system windows: information and error boxes and the
// one-line question window.
#pragma once

#include <optional>
#include <string>

#include <windows.h>

namespace kolvane {

// Both return once the user has closed the box.
void info_box(const std::string& title, const std::string& text);
void error_box(const std::string& title, const std::string& text);

// The question window: the typed answer, or none when the user cancelled or
// the window could not be made. Runs a modal loop on the calling thread.
std::optional<std::string> ask_box(const std::string& title, const std::string& prompt,
                                   const std::string& default_answer);

LRESULT CALLBACK ask_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
HWND create_child_control(HWND window, const wchar_t* cls, const std::wstring& text, DWORD style,
                          int x, int y, int width, int height, int id, int dpi);

// Control ids of the question window, for whoever drives it.
inline constexpr int kAskEditId = 100;
inline constexpr wchar_t kAskClass[] = L"KolvaneAsk";

}  // namespace kolvane
