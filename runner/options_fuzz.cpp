// Fuzzes the reader of the runner's command line: any arguments (split at
// NUL bytes) give options without a crash, ids without empty ones, a script
// that is one of the arguments, and a flag put in front only sets that flag.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "runner/options.h"

namespace {

using namespace kolvane;

bool same(const RunnerOptions& a, const RunnerOptions& b) {
  return a.breakpoints == b.breakpoints && a.script == b.script && a.log == b.log && a.flash == b.flash &&
         a.base == b.base && a.start_at == b.start_at && a.lang == b.lang && a.yes == b.yes &&
         a.overlay == b.overlay && a.events == b.events && a.pick == b.pick && a.pick_window == b.pick_window &&
         a.record == b.record && a.edit == b.edit && a.step_mode == b.step_mode;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  for (std::size_t at = 0; at <= bytes.size();) {
    std::size_t nul = bytes.find('\0', at);
    if (nul == std::string_view::npos) nul = bytes.size();
    args.emplace_back(bytes.substr(at, nul - at));
    at = nul + 1;
  }
  RunnerOptions o = parse_runner_args(args);
  for (const std::string& id : o.breakpoints)
    if (id.empty() || id.find(',') != std::string::npos) std::abort();
  if (o.script) {
    bool found = false;
    for (const std::string& a : args) found = found || a == *o.script;
    if (!found || o.script->rfind("--", 0) == 0) std::abort();
  }
  const Lang lang = language_index(o.lang, static_cast<std::uint16_t>(size));
  if (lang != Lang::vi && lang != Lang::ja && lang != Lang::en) std::abort();
  (void)choose_mode(o);

  std::vector<std::string> more = args;
  more.insert(more.begin(), "--yes");
  RunnerOptions with_yes = parse_runner_args(more);
  if (!with_yes.yes) std::abort();
  with_yes.yes = o.yes;
  if (!same(with_yes, o)) std::abort();
  return 0;
}
