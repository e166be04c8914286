// The script model: one Script with its settings, declared variables and
// step tree, and the loader and writer of the script file format (.brix).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/script/value.h"

namespace kolvane {

enum class OnError { stop, cont };

struct Settings {
  std::uint64_t stepDelay = 150;
  double timeout = 10.0;
  OnError onError = OnError::stop;
  std::uint32_t retries = 0;
  bool askBeforeRun = false;
  bool runAsAdmin = false;
  std::string abortHotkey = "Pause";
  bool showOverlay = true;
};

struct VarDef {
  std::string name;
  Value value;  // null by default
  bool ask = false;
  std::string prompt;
};

struct Step {
  std::string id;
  std::string type;
  bool enabled = true;
  std::string comment;
  Value params = Value::object();
  std::vector<Step> children;
  std::vector<Step> else_;  // "else" in the file
};

inline constexpr std::string_view kScriptFormat = "kolvane";
inline constexpr std::uint32_t kScriptVersion = 1;

struct Script {
  std::string format{kScriptFormat};
  std::uint32_t version = kScriptVersion;
  std::string name;
  Settings settings;
  std::vector<VarDef> vars;
  std::vector<Step> steps;
};

class RecordReader;

// The script file's text: any leading byte-order marks are skipped, the rest
// read as a Script; the format and version are checked and empty step ids
// filled. Messages are the ones a user sees behind the caller's context.
Result<Script> load_script(std::string_view text);

// Gives every step with an empty id "s" and its 1-based place in the
// pre-order walk of the tree; `counter` counts every step, starting where
// the caller set it (0 for a whole script).
void number_steps(std::vector<Step>& steps, std::uint64_t& counter);

// The script file's text: two-space layout, members in field order, no
// byte-order mark and no final line break.
std::string script_to_json(const Script& script);

// The script as the JSON value the editor's interface receives: the file's
// members, order and omissions.
Value script_to_value(const Script& script);

// A script value from the editor's interface, read by the file's member
// rules ("invalid script: {}" without a position), then written and loaded
// again so that it passes exactly the checks of a script file and gets the
// same step ids.
Result<Script> script_from_value(const Value& value);

// A step as a JSON value, with the members and omissions of the file.
Value step_to_value(const Step& step);

// A step from a JSON value, by the file's reading rules (no position in the
// messages); the id stays as given and nothing is numbered.
Result<Step> step_from_value(const Value& value);

// The record readers themselves, for reading these records from either
// kind of source (core/script_read.h).
bool read_settings(RecordReader& r, Settings& out);
bool read_var_def(RecordReader& r, VarDef& out);
bool read_step(RecordReader& r, Step& out);
bool read_script(RecordReader& r, Script& out);

}  // namespace kolvane
