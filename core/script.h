// The script model: one Script with its settings, declared variables and
// step tree, and the loader and writer of the script file format (.brix).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/value.h"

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

}  // namespace kolvane
