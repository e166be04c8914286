/*
 * Turns the runner's arguments into options, and those into a language and a single mode. Parsing
 * only notes what was asked, even when several modes are named; choose_mode settles that
 * afterwards. Input that is not recognised is skipped or falls back to a default.
 */
#include "runner/options.h"

namespace kolvane {

std::vector<std::string> split_ids(std::string_view text) {
  std::vector<std::string> ids;
  std::size_t start = 0;
  // The end position is allowed so that the last piece needs no comma. "a,,b" gives "a" at 0, an
  // empty piece at 2, "b" at 3, and then start is 5, past the size of 4.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    if (comma > start) ids.emplace_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return ids;
}

RunnerOptions parse_runner_args(const std::vector<std::string>& args) {
  RunnerOptions o;
  struct Flag {
    std::string_view name;
    bool RunnerOptions::*field;
    bool value;
  };
  static constexpr Flag kFlags[] = {
      {"--yes", &RunnerOptions::yes, true},
      {"--pick", &RunnerOptions::pick, true},
      {"--edit", &RunnerOptions::edit, true},
      {"--events", &RunnerOptions::events, true},
      {"--record", &RunnerOptions::record, true},
      {"--step-mode", &RunnerOptions::step_mode, true},
      {"--no-overlay", &RunnerOptions::overlay, false},
      {"--pick-window", &RunnerOptions::pick_window, true},
  };
  struct Option {
    std::string_view name;
    std::optional<std::string> RunnerOptions::*field;
  };
  static constexpr Option kOptions[] = {
      {"--log", &RunnerOptions::log},
      {"--base", &RunnerOptions::base},
      {"--lang", &RunnerOptions::lang},
      {"--flash", &RunnerOptions::flash},
      {"--start-at", &RunnerOptions::start_at},
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool has_next = i + 1 < args.size();
    bool taken = false;
    for (const Flag& f : kFlags) {
      if (arg == f.name) {
        o.*f.field = f.value;
        taken = true;
      }
    }
    if (taken) continue;
    // A value option swallows the next argument whatever it is.
    for (const Option& opt : kOptions) {
      if (arg == opt.name) {
        // A repeated option overwrites the earlier one, and a last one without a value clears it.
        o.*opt.field = has_next ? std::optional<std::string>(args[i + 1]) : std::nullopt;
        taken = true;
      }
    }
    if (arg == "--breakpoints") {
      o.breakpoints = has_next ? split_ids(args[i + 1]) : std::vector<std::string>{};
      taken = true;
    }
    if (taken) {
      // Steps over the value, so that "--log --yes" does not also set yes.
      ++i;
      continue;
    }
    // A lone "-" is too short to be an option and can be the script.
    if (arg.size() >= 2 && arg.compare(0, 2, "--") == 0) continue;
    if (!o.script) o.script = arg;
  }
  return o;
}

Lang language_index(const std::optional<std::string>& lang, std::uint16_t ui_language) {
  if (!lang) {
    // The low ten bits of a Windows language id are the primary language, so 0x0411 and 0x0811
    // both give 0x11.
    switch (ui_language & 0x3FF) {
      case 0x2A: return Lang::vi;
      case 0x11: return Lang::ja;
      default: return Lang::en;
    }
  }
  const std::string& v = *lang;
  std::string two;
  // The first two bytes count only if no character is cut: in "j\xC3\xA9" the third byte is a
  // continuation byte, so the code stays empty and English results.
  if (v.size() == 2 || (v.size() > 2 && (static_cast<unsigned char>(v[2]) & 0xC0) != 0x80))
    two = v.substr(0, 2);
  for (char& c : two)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (two == "vi") return Lang::vi;
  if (two == "ja") return Lang::ja;
  return Lang::en;
}

RunnerMode choose_mode(const RunnerOptions& o) {
  if (o.pick) return RunnerMode::pick;
  if (o.pick_window) return RunnerMode::pick_window;
  // Flash counts only with a value; a trailing "--flash" falls through to the modes below.
  if (o.flash) return RunnerMode::flash;
  if (o.record) return RunnerMode::record;
  if (o.edit) return RunnerMode::edit;
  return RunnerMode::run;
}

}  // namespace kolvane
