// How the editor writes a value as JSON text: compact, and a text that is
// not UTF-8 written with U+FFFD for its bad bytes rather than throwing (the
// values come from files, the runner and the page).
#pragma once

#include <string>

#include "core/script/value.h"

namespace kolvane::editor {

inline std::string dump(const Value& v) { return v.dump(-1, ' ', false, Value::error_handler_t::replace); }

}  // namespace kolvane::editor
