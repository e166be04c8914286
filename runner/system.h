// The few operating-system services the runner uses directly, with a
// Windows form and a native form (so the portable runner tests natively).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kolvane {

// Per-monitor DPI awareness (version 2); failure is ignored.
void set_dpi_awareness();

// The user's default interface language id (LANGID).
std::uint16_t user_ui_language();

// Writes all bytes to the process's standard output handle, unbuffered.
// False when the handle is missing or a write failed.
bool write_stdout(std::string_view bytes);

// Reads up to `size` bytes from standard input: the count, 0 at the end of
// the input, -1 on a read error.
long read_stdin(char* buffer, std::size_t size);

struct LocalTime {
  int year, month, day, hour, minute, second, millisecond;
};
LocalTime local_time();

// Paths are UTF-8 inside the runner.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace kolvane

namespace kolvane {

// An error message box without an owner; returns when it is closed.
// (Natively the text goes to standard error.)
void show_error_box(std::string_view caption, std::string_view text);
void show_info_box(std::string_view caption, std::string_view text);

// Starts a program with these arguments and does not wait for it; false
// when it did not start.
bool start_detached(const std::string& exe, const std::vector<std::string>& args);

}  // namespace kolvane

namespace kolvane {

// Whether the process token says elevated; any failure counts as not.
bool process_is_elevated();

// Starts `exe` elevated ("runas") with the parameter text; false when the
// start failed or the user refused.
bool start_elevated(const std::string& exe, const std::string& parameters);

}  // namespace kolvane
