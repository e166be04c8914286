/*
 * Turns script text or an in-memory JSON value into a Script, and a Script back into either.
 * Reading goes through the field tables and the read_ functions, which work on any RecordReader;
 * load_script then checks format and version and fills in empty step ids. Writing first builds a
 * Value with script_value and then lays it out with write_pretty. script_from_value joins both
 * halves: it reads the value, writes it as text and loads that text, so changes to the writer must
 * keep its output readable by load_script.
 */
#include "core/script/script.h"

#include <charconv>
#include <algorithm>
#include <cmath>
#include <optional>

#include "core/script/script_read.h"

namespace kolvane {
namespace {

// A field's place in this table is the number that read_settings switches on, and also its place
// when the record is written as an array. Reordering or inserting entries means changing the cases
// too; the same holds for the tables below.
constexpr RecordField kSettingsFields[] = {
    {"stepDelay"}, {"timeout"},    {"onError"},     {"retries"},
    {"askBeforeRun"}, {"runAsAdmin"}, {"abortHotkey"}, {"showOverlay"},
};
constexpr RecordField kVarDefFields[] = {{"name", true}, {"value"}, {"ask"}, {"prompt"}};
constexpr RecordField kStepFields[] = {
    {"id"}, {"type", true}, {"enabled"}, {"comment"}, {"params"}, {"children"}, {"else"},
};
// No member is required here, so an absent one keeps the value the Script already had.
constexpr RecordField kScriptFields[] = {
    {"format"}, {"version"}, {"name"}, {"settings"}, {"vars"}, {"steps"},
};

bool read_steps(RecordReader& r, std::vector<Step>& out) { return read_list(r, out, read_step); }

// ---------------------------------------------------------------------------
// Writing

// The shortest text that reads back to the same double, always with a
// decimal point or an exponent so that it reads back as a real number.
void write_real(std::string& out, double d) {
  // JSON has no form for infinity or NaN.
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  out += text;
  // A timeout of 10.0 comes out of to_chars as "10" and gets ".0" appended; without that it would
  // read back as an integer. "1e+30" already has an exponent and stays as it is.
  if (text.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

void write_string(std::string& out, std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

// `level` is the depth of the line the value starts on. The caller has already written that line's
// indentation and any key, so only the inner lines and the closing bracket are indented here.
void write_pretty(std::string& out, const Value& v, int level) {
  switch (v.type()) {
    case Value::value_t::null: out += "null"; return;
    case Value::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case Value::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
    case Value::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
    case Value::value_t::number_float: write_real(out, v.get<double>()); return;
    case Value::value_t::string: write_string(out, v.get_ref<const std::string&>()); return;
    case Value::value_t::array:
    case Value::value_t::object: break;
    default: out += "null"; return;  // binary data never comes from JSON
  }
  bool object = v.is_object();
  if (v.empty()) {
    out += object ? "{}" : "[]";
    return;
  }
  out += object ? "{\n" : "[\n";
  bool first = true;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!first) out += ",\n";
    first = false;
    indent(out, level + 1);
    if (object) {
      write_string(out, it.key());
      out += ": ";
    }
    write_pretty(out, it.value(), level + 1);
  }
  out += '\n';
  indent(out, level);
  out += object ? '}' : ']';
}

Value steps_value(const std::vector<Step>& steps) {
  Value out = Value::array();
  for (const auto& s : steps) out.push_back(step_to_value(s));
  return out;
}

Value script_value(const Script& s) {
  Value v = Value::object();
  v["format"] = s.format;
  v["version"] = s.version;
  v["name"] = s.name;
  const Settings& st = s.settings;
  Value set = Value::object();
  set["stepDelay"] = st.stepDelay;
  // Both readers refuse a non-finite number, so this matters for a Script filled in by other code.
  // It gives null in the value as write_real does in the text.
  set["timeout"] = std::isfinite(st.timeout) ? Value(st.timeout) : Value(nullptr);
  set["onError"] = st.onError == OnError::stop ? "stop" : "continue";
  set["retries"] = st.retries;
  set["askBeforeRun"] = st.askBeforeRun;
  set["runAsAdmin"] = st.runAsAdmin;
  set["abortHotkey"] = st.abortHotkey;
  set["showOverlay"] = st.showOverlay;
  v["settings"] = std::move(set);
  Value vars = Value::array();
  for (const auto& d : s.vars) {
    Value var = Value::object();
    var["name"] = d.name;
    var["value"] = d.value;
    var["ask"] = d.ask;
    // An empty prompt is left out; reading the record back leaves the default, which is empty too.
    if (!d.prompt.empty()) var["prompt"] = d.prompt;
    vars.push_back(std::move(var));
  }
  v["vars"] = std::move(vars);
  v["steps"] = steps_value(s.steps);
  return v;
}

}  // namespace

bool read_settings(RecordReader& r, Settings& out) {
  return r.read_struct("struct Settings", kSettingsFields, [&](std::size_t k) {
    switch (k) {
      case 0: return r.read_u64(out.stepDelay);
      case 1: return r.read_f64(out.timeout);
      case 2: {
        std::size_t v = 0;
        // `v` is the place of the matched name in this list, so the order of the names and the
        // test below belong together.
        if (!r.read_variant({"stop", "continue"}, v)) return false;
        out.onError = v == 0 ? OnError::stop : OnError::cont;
        return true;
      }
      case 3: return r.read_u32(out.retries);
      case 4: return r.read_bool(out.askBeforeRun);
      case 5: return r.read_bool(out.runAsAdmin);
      case 6: return r.read_string(out.abortHotkey);
      default: return r.read_bool(out.showOverlay);
    }
  });
}

bool read_var_def(RecordReader& r, VarDef& out) {
  return r.read_struct("struct VarDef", kVarDefFields, [&](std::size_t k) {
    switch (k) {
      case 0: return r.read_string(out.name);
      case 1: return r.read_any(out.value);
      case 2: return r.read_bool(out.ask);
      default: return r.read_string(out.prompt);
    }
  });
}

bool read_step(RecordReader& r, Step& out) {
  return r.read_struct("struct Step", kStepFields, [&](std::size_t k) {
    switch (k) {
      case 0: return r.read_string(out.id);
      case 1: return r.read_string(out.type);
      case 2: return r.read_bool(out.enabled);
      case 3: return r.read_string(out.comment);
      // read_map accepts nothing but an object, so after a successful read the parameters can be
      // searched by key.
      case 4: return r.read_map(out.params);
      // The lists are emptied first so that a reused Step does not keep old entries. read_steps
      // comes back to read_step for each child, and the reader's nesting limit is what bounds this
      // recursion.
      case 5: out.children.clear(); return read_steps(r, out.children);
      default: out.else_.clear(); return read_steps(r, out.else_);
    }
  });
}

bool read_script(RecordReader& r, Script& out) {
  return r.read_struct("struct Script", kScriptFields, [&](std::size_t k) {
    switch (k) {
      case 0: return r.read_string(out.format);
      case 1: return r.read_u32(out.version);
      case 2: return r.read_string(out.name);
      case 3: return read_settings(r, out.settings);
      case 4: out.vars.clear(); return read_list(r, out.vars, read_var_def);
      default: out.steps.clear(); return read_steps(r, out.steps);
    }
  });
}

Result<Script> load_script(std::string_view text) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  while (text.starts_with(bom)) text.remove_prefix(bom.size());
  // The reader's message already holds the line and column. They count from the text after the
  // byte-order marks.
  auto script = read_record_text<Script>(text, read_script);
  if (!script) return fail("invalid script JSON: " + script.error());
  // Format is tested before version, so a file of another kind is reported as such and not as one
  // that is too new.
  if (script->format != kScriptFormat)
    return fail("not an Kolvane script (format \"" + script->format + "\")");
  // Only a greater number is refused: with version 1 supported, 2 fails here while 0 passes.
  if (script->version > kScriptVersion) {
    return fail("this script needs a newer Kolvane (file version " +
                std::to_string(script->version) + ", supported " + std::to_string(kScriptVersion) +
                ")");
  }
  std::uint64_t counter = 0;
  number_steps(script->steps, counter);
  return script;
}

void number_steps(std::vector<Step>& steps, std::uint64_t& counter) {
  for (auto& s : steps) {
    // Steps that already have an id are counted too, so the number is the place in the tree. With
    // a first step "x" followed by an unnamed step with an unnamed child, the ids become x, s2 and
    // s3.
    ++counter;
    if (s.id.empty()) {
      std::string id(1, 's');
      id += std::to_string(counter);
      s.id = std::move(id);
    }
    // Children before else is the order step_too_deep also counts in; a change to one must be made
    // in the other, or messages would name the wrong step.
    number_steps(s.children, counter);
    number_steps(s.else_, counter);
  }
}

// "params" is written even when empty, while empty comments and branches are left out. The readers
// allow for this by not counting an empty object as a level.
Value step_to_value(const Step& s) {
  Value v = Value::object();
  v["id"] = s.id;
  v["type"] = s.type;
  v["enabled"] = s.enabled;
  if (!s.comment.empty()) v["comment"] = s.comment;
  v["params"] = s.params;
  if (!s.children.empty()) v["children"] = steps_value(s.children);
  if (!s.else_.empty()) v["else"] = steps_value(s.else_);
  return v;
}

Value script_to_value(const Script& script) { return script_value(script); }

namespace {

// The levels of arrays and objects in `v`, itself included when it holds
// anything (an empty one is no level, as the readers count); looked at no
// deeper than `most`, so a value nested past any stack is walked safely.
int value_levels(const Value& v, int most) {
  // `most` shrinks by one per level, so the result never exceeds the value first passed in. For
  // [[1]] the outer array gives 1, the inner one 1 and the number 0, which makes 2.
  if (most <= 0 || !v.is_structured() || v.empty()) return 0;
  int inner = 0;
  for (const Value& x : v) {
    inner = std::max(inner, value_levels(x, most - 1));
    // The inner depth has reached its cap, so further siblings cannot raise the result.
    if (inner >= most - 1) break;
  }
  return 1 + inner;
}

// The first step, in the editor's numbering (pre-order, children before
// else), that lies beyond the nesting limit or whose parameters reach past
// it; `level` is that of the list holding `steps`. Stops at the limit, so
// it descends no deeper than the readers do.
std::optional<std::string> step_too_deep(const Value& steps, int level, std::uint64_t& number) {
  if (!steps.is_array()) return std::nullopt;
  for (const Value& s : steps) {
    ++number;
    // For the script's own list `level` is 2 (the script, then the list), so its steps sit at 3. A
    // child list is then 4 and its steps 5: one step inside another costs two levels.
    int at = level + 1;
    const Value* params = s.is_object() && s.contains("params") ? &s.at("params") : nullptr;
    int inside = params ? value_levels(*params, kMaxRecordNesting + 1) : 0;
    if (at > kMaxRecordNesting || at + inside > kMaxRecordNesting) {
      std::string what = "step " + std::to_string(number);
      if (s.is_object() && s.contains("type") && s.at("type").is_string())
        what += " (\"" + s.at("type").get<std::string>() + "\")";
      return what;
    }
    if (!s.is_object()) continue;
    for (const char* branch : {"children", "else"}) {
      if (!s.contains(branch)) continue;
      // `number` is shared by reference, so the count runs on through the branches and into the
      // next sibling.
      if (auto found = step_too_deep(s.at(branch), at + 1, number)) return found;
    }
  }
  return std::nullopt;
}

// What a script value nests too deep, in the user's terms: a step, or a
// declared variable's value; nothing when neither is it.
std::optional<std::string> too_deep(const Value& script) {
  if (!script.is_object()) return std::nullopt;
  if (script.contains("vars") && script.at("vars").is_array()) {
    for (const Value& v : script.at("vars")) {
      // script, list, the variable, then its value
      if (!v.is_object() || !v.contains("value")) continue;
      if (3 + value_levels(v.at("value"), kMaxRecordNesting + 1) <= kMaxRecordNesting) continue;
      std::string name = v.contains("name") && v.at("name").is_string() ? v.at("name").get<std::string>() : "";
      return "the value of variable \"" + name + "\"";
    }
  }
  std::uint64_t number = 0;
  if (script.contains("steps")) return step_too_deep(script.at("steps"), 2, number);
  return std::nullopt;
}

}  // namespace

Result<Script> script_from_value(const Value& value) {
  auto read = read_record_value<Script>(value, read_script);
  // Only a nesting error is worth the extra walk over the value. If too_deep finds neither a step
  // nor a variable to name, control falls through to the general message below.
  if (!read && read.error() == kNestingError) {
    // The reader's own text names neither the limit nor the place, and the
    // editor's user can act on both.
    if (auto what = too_deep(value)) {
      return fail("invalid script: a script may nest at most " + std::to_string(kMaxRecordNesting) +
                  " levels of lists and objects, and " + *what + " goes deeper");
    }
  }
  if (!read) return fail("invalid script: " + read.error());
  // The text is written from the Script and not from the incoming value, so members that no record
  // knows are gone by now.
  return load_script(script_to_json(*read));
}

Result<Step> step_from_value(const Value& value) { return read_record_value<Step>(value, read_step); }

std::string script_to_json(const Script& script) {
  std::string out;
  write_pretty(out, script_value(script), 0);
  return out;
}

}  // namespace kolvane
