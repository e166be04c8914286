// Text conversions at the system's edge. Inside the program text is UTF-8;
// the Windows calls take UTF-16, and consoles answer in the OEM code page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kolvane {

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD. Windows builds
// only (wchar_t is UTF-16 there).
std::wstring widen(std::string_view s);
std::string narrow(std::wstring_view w);

// The same, but none when the text is not valid Unicode (a lone surrogate,
// a broken UTF-8 sequence). Windows builds only.
std::optional<std::wstring> widen_strict(std::string_view s);
std::optional<std::string> narrow_strict(std::wstring_view w);

// Bytes in the system's OEM code page as UTF-8; none when refused (natively
// there is no such code page, so always none).
std::optional<std::string> from_oem(std::string_view bytes);
// The same for the system's ANSI code page, in which Windows writes the
// text of many of its own files.
std::optional<std::string> from_ansi(std::string_view bytes);

}  // namespace kolvane
