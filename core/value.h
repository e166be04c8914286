// The JSON value model shared by variables, step parameters and every
// JSON text the programs read or write. Objects keep their member order.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace kolvane {

using Value = nlohmann::ordered_json;

// Variables of a run, by name in name order.
using VarStore = std::map<std::string, Value>;

}  // namespace kolvane
