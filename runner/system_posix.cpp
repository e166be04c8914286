/*
 * Serves the runner on POSIX systems. Output and input go straight to descriptors 1 and 0, past
 * the buffers of stdio, while both message boxes become lines on standard error. DPI awareness
 * does nothing, the interface language is fixed, and elevation is reported as absent and refused.
 */
#include <sys/time.h>
#include <time.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "runner/system.h"

namespace kolvane {

void set_dpi_awareness() {}

std::uint16_t user_ui_language() { return 0x0409; }

bool write_stdout(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(1, bytes.data(), bytes.size());
    // A signal that interrupts the call before any byte is written loses nothing, so the same
    // bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

long read_stdin(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(0, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<long>(n);
  }
}

LocalTime local_time() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  tm t{};
  localtime_r(&tv.tv_sec, &t);
  // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
          static_cast<int>(tv.tv_usec / 1000)};
}

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(text); }

std::string path_to_utf8(const std::filesystem::path& path) { return path.string(); }


void show_error_box(std::string_view caption, std::string_view text) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
               static_cast<int>(text.size()), text.data());
}

void show_info_box(std::string_view caption, std::string_view text) { show_error_box(caption, text); }

bool start_detached(const std::string& exe, const std::vector<std::string>& args) {
  std::vector<std::string> all{exe};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `all`, so it must be complete first: growing it later
  // could move them.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}


bool process_is_elevated() { return false; }

bool start_elevated(const std::string&, const std::string&) { return false; }

}  // namespace kolvane
