/*
 * Carries out the page's commands by name. dispatch reads a command's arguments through Args,
 * calls the function that does the work and hands its result, or the first argument error, to the
 * answer callback. Args remembers a failure and gives empty values from then on, so a branch can
 * read several arguments in a row and check ok() once before acting. The picking and
 * target-testing commands answer from detached threads; the others answer before dispatch returns.
 */
#include "editor/commands.h"

#include <thread>

#include "core/script/catalog.h"
#include "editor/json_text.h"
#include "editor/runner_jobs.h"
#include "editor/script_files.h"

namespace kolvane::editor {
namespace {

// The JSON kind of a value as the bridge's argument errors name it.
std::string kind_of(const Value& v) {
  // Scalars are named with their value, arrays and objects by kind alone: 5 gives "integer `5`",
  // [5] gives "a sequence".
  switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return "boolean `" + v.dump() + "`";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Value::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Value::value_t::string: return "string " + dump(v);
    case Value::value_t::array: return "a sequence";
    default: return "a map";
  }
}

// Reads a command's arguments in order; the first missing or mistyped one
// is the command's failure, naming its key and the command.
class Args {
 public:
  Args(std::string_view command, const Value& args) : command_(command), args_(args) {}

  bool ok() const { return !error_; }
  // Call only when ok() is false; there is no error to read otherwise.
  Error error() const { return Error{*error_}; }

  // A failed read also returns "", so only ok() tells it from a real empty string. A key that is
  // present but null counts as mistyped, not missing. For open_url with url 5 the error reads:
  // invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string.
  std::string text(const char* key) {
    const Value* v = get(key);
    if (!v) return {};
    if (!v->is_string()) return mistyped(key, *v, "a string"), std::string();
    return v->get<std::string>();
  }
  // A missing key and null both mean "not given" and are no error; another type still fails the
  // command.
  std::optional<std::string> optional_text(const char* key) {
    if (error_ || !args_.is_object()) return std::nullopt;
    auto it = args_.find(key);
    if (it == args_.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) return mistyped(key, *it, "a string"), std::nullopt;
    return it->get<std::string>();
  }
  std::vector<std::string> texts(const char* key) {
    const Value* v = get(key);
    if (!v) return {};
    if (!v->is_array()) return mistyped(key, *v, "a sequence"), std::vector<std::string>();
    std::vector<std::string> out;
    for (const Value& e : *v) {
      // One wrong element fails the whole list, and the error names that element's kind, not the
      // list's.
      if (!e.is_string()) return mistyped(key, e, "a string"), std::vector<std::string>();
      out.push_back(e.get<std::string>());
    }
    return out;
  }
  bool flag(const char* key) {
    const Value* v = get(key);
    if (!v) return false;
    if (!v->is_boolean()) return mistyped(key, *v, "a boolean"), false;
    return v->get<bool>();
  }
  // Takes any JSON kind, null included; only a missing key is an error.
  Value value(const char* key) {
    const Value* v = get(key);
    return v ? *v : Value();
  }

 private:
  const Value* get(const char* key) {
    // Keeps the first error: later reads stop here, before they could replace it.
    if (error_) return nullptr;
    // Arguments that are not an object hold no keys, so a required key is then reported as
    // missing.
    if (args_.is_object()) {
      auto it = args_.find(key);
      if (it != args_.end()) return &*it;
    }
    error_ = prefix(key) + "command " + std::string(command_) + " missing required key " + key;
    return nullptr;
  }
  void mistyped(const char* key, const Value& found, const char* expected) {
    error_ = prefix(key) + "invalid type: " + kind_of(found) + ", expected " + expected;
  }
  std::string prefix(const char* key) const {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: ";
  }

  // Neither the name nor the arguments are copied, so both must outlive this object; it cannot be
  // carried into a task.
  std::string_view command_;
  const Value& args_;
  std::optional<std::string> error_;
};

// A command with nothing to return answers null on success.
Result<Value> done(Status s) {
  if (!s) return s.take_error();
  return Value(nullptr);
}

// The three asynchronous commands answer from a task of their own.
template <class F>
void as_task(Answer answer, F&& work) {
  // Nothing joins the thread, so it owns the callback and the work, and the work must hold
  // whatever it uses by value. An exception leaving it would end the process.
  std::thread([answer = std::move(answer), work = std::forward<F>(work)]() mutable { answer(work()); })
      .detach();
}

}  // namespace

// The first argument without a leading dash wins, and an empty one counts: {"-a", "b", "c"} gives
// "b". An option's separate value would be taken as the path too.
std::optional<std::string> startup_path(const std::vector<std::string>& arguments) {
  for (const auto& a : arguments)
    if (a.empty() || a[0] != '-') return a;
  return std::nullopt;
}

Status open_url(std::string_view url) {
  if (!url.starts_with("https://")) return fail("only https links can be opened");
  return proc::start_program("rundll32.exe", {"url.dll,FileProtocolHandler", std::string(url)});
}

// True means the name was known, even if the command failed; false means the answer was never
// called and is left to the caller.
bool dispatch(const Editor& editor, std::string_view name, const Value& raw, Answer answer) {
  Args args(name, raw);
  // An argument error replaces whatever result is passed in, which is why branches can hand over
  // an empty Value() when a read failed. It uses the answer by reference, so it must not be called
  // once the answer has been moved into a task.
  auto finish = [&](Result<Value> r) {
    answer(args.ok() ? std::move(r) : Result<Value>(args.error()));
  };
  if (name == "open_url") {
    std::string url = args.text("url");
    finish(args.ok() ? done(open_url(url)) : Value());
  } else if (name == "runner_available") {
    finish(Value(find_runner().has_value()));
  } else if (name == "startup_path") {
    auto p = startup_path(editor.arguments);
    finish(p ? Value(*p) : Value(nullptr));
  } else if (name == "step_types") {
    // Parsed without exceptions; text that does not parse is answered as null.
    Value v = Value::parse(kStepTypesJson, nullptr, false);
    finish(v.is_discarded() ? Value(nullptr) : v);
  } else if (name == "open_script") {
    std::string path = args.text("path");
    finish(args.ok() ? open_script(path) : Value());
  } else if (name == "save_script") {
    std::string path = args.text("path");
    Value script = args.value("script");
    finish(args.ok() ? done(save_script(path, script)) : Value());
  } else if (name == "export_exe") {
    std::string path = args.text("path");
    Value script = args.value("script");
    if (!args.ok()) return finish(Value()), true;
    auto n = export_exe(path, script);
    finish(n ? Result<Value>(Value(*n)) : Result<Value>(n.take_error()));
  } else if (name == "run_script") {
    RunRequest r;
    // The order of these reads decides which error is reported when several arguments are wrong.
    // Only path and startAt may be left out.
    r.script = args.value("script");
    r.path = args.optional_text("path");
    r.start_at = args.optional_text("startAt");
    r.breakpoints = args.texts("breakpoints");
    r.step_mode = args.flag("stepMode");
    r.lang = args.text("lang");
    finish(args.ok() ? done(start_run(editor.window, editor.state, r)) : Value());
  } else if (name == "run_control") {
    std::string action = args.text("action");
    if (!args.ok()) return finish(Value()), true;
    // The action is sent to the runner as the line itself, so only these four words get through.
    if (action != "pause" && action != "resume" && action != "stop" && action != "step")
      finish(fail("unknown action " + action));
    else
      finish(done(send_line(editor.state->runner, action)));
  } else if (name == "set_breakpoints") {
    auto ids = sendable_breakpoints(args.texts("ids"));
    if (args.ok()) {
      std::string line = "bp ";
      // Ids "a" and "b" make "bp a,b"; an empty list still sends "bp " with nothing after it.
      for (std::size_t i = 0; i < ids.size(); ++i) line += (i ? "," : "") + ids[i];
      (void)send_line(editor.state->runner, line);
    }
    // The result of the send is dropped, so the answer is null whether or not the line went out;
    // only bad arguments are reported.
    finish(Value(nullptr));
  } else if (name == "record_start") {
    std::string lang = args.text("lang");
    finish(args.ok() ? done(record_start(editor.window, editor.state, lang)) : Value());
  } else if (name == "record_stop") {
    (void)send_line(editor.state->recorder, "stop");
    finish(Value(nullptr));
  } else if (name == "pick_element") {
    as_task(std::move(answer), [w = editor.window] { return pick_element(*w); });
  } else if (name == "pick_window") {
    as_task(std::move(answer), [w = editor.window] { return pick_window(*w); });
  } else if (name == "test_target") {
    Value target = args.value("target");
    // This check has to come before the answer is moved away, since finish still needs it.
    if (!args.ok()) return finish(Value()), true;
    // The target is captured as a copy, because the thread may still run after dispatch and its
    // arguments are gone.
    as_task(std::move(answer), [w = editor.window, target] { return test_target(*w, target); });
  } else {
    return false;
  }
  return true;
}

}  // namespace kolvane::editor
