/*
 * Opens, saves and exports editor scripts. Both writing paths first turn the given value into a
 * script and stop on its error, so a bad value never reaches the disk; they then hand finished
 * bytes to write_file_atomic. An export also reads the runner, checks the script text against the
 * limit and joins the two with export_bytes. The limit is one atomic shared by the whole process.
 */
#include "editor/script_files.h"

#include <atomic>

#include "core/engine/files.h"
#include "core/os/files.h"
#include "core/script/payload.h"
#include "core/script/script.h"
#include "editor/runner_jobs.h"

namespace kolvane::editor {

namespace {
std::atomic<std::uint64_t> g_payload_limit{kMaxPayloadLength};
}  // namespace

void set_payload_limit_for_tests(std::uint64_t limit) { g_payload_limit = limit ? limit : kMaxPayloadLength; }

std::string payload_too_large(std::uint64_t size, std::uint64_t limit) {
  return "the script takes " + std::to_string(size) + " bytes, more than the " + std::to_string(limit) +
         " bytes that an exported program can hold";
}

Result<Value> open_script(const std::string& path) {
  auto text = load_script_file(path);
  if (!text) return text.take_error();
  auto script = load_script(*text);
  if (!script) return script.take_error();
  Value v = Value::object();
  v["path"] = path;
  v["script"] = script_to_value(*script);
  // Judged by the path's extension alone; whether the file really held a script was settled by the
  // loading above.
  v["embedded"] = has_exe_extension(path);
  return v;
}

Status save_script(const std::string& path, const Value& value) {
  auto script = script_from_value(value);
  if (!script) return script.take_error();
  return write_file_atomic(path, script_to_json(*script));
}

Result<std::uint64_t> export_exe(const std::string& path, const Value& value) {
  auto script = script_from_value(value);
  if (!script) return script.take_error();
  auto runner = runner_path();
  if (!runner) return runner.take_error();
  auto bytes = fsys::read_file(*runner);
  if (!bytes) return bytes.take_error();
  // The limit applies to this text, not to the value passed in: defaults filled in by
  // script_from_value count too.
  std::string json = script_to_json(*script);
  // The runner reads no longer payload: such a program would start and
  // find no script in itself.
  if (std::uint64_t limit = g_payload_limit; json.size() > limit) return fail(payload_too_large(json.size(), limit));
  std::string out = export_bytes(*bytes, json);
  if (auto written = write_file_atomic(path, out); !written) return written.take_error();
  return static_cast<std::uint64_t>(out.size());
}

Status write_file_atomic(const std::string& path, std::string_view bytes) {
  // A bare file name has no parent, so there is no folder to make.
  std::string parent = path_parent(path);
  if (!parent.empty()) {
    if (auto made = fsys::make_dirs(parent); !made) return made;
  }
  return replace_file(path, [&](fsys::Replacement& r) { return r.write(bytes); });
}

std::string export_bytes(std::string_view runner, std::string_view script_json) {
  std::string_view kept = runner;
  // Guards the subtraction below, which would wrap round for a runner shorter than one trailer.
  if (runner.size() >= PayloadTrailer::kSize) {
    auto trailer = PayloadTrailer::from_bytes(runner.substr(runner.size() - PayloadTrailer::kSize));
    if (trailer.marks_payload(runner.size()))
      kept = runner.substr(0, runner.size() - PayloadTrailer::kSize - trailer.length);
  }
  std::string out(kept);
  out += script_json;
  out += PayloadTrailer::for_length(script_json.size()).to_bytes();
  return out;
}

}  // namespace kolvane::editor
