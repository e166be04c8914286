#include "editor/script_files.h"

#include "core/engine/files.h"
#include "core/os/files.h"
#include "core/script/payload.h"
#include "core/script/script.h"
#include "core/os/process.h"
#include "editor/runner_jobs.h"

namespace kolvane::editor {

Result<Value> open_script(const std::string& path) {
  auto text = load_script_file(path);
  if (!text) return text.take_error();
  auto script = load_script(*text);
  if (!script) return script.take_error();
  Value v = Value::object();
  v["path"] = path;
  v["script"] = script_to_value(*script);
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
  std::string out = export_bytes(*bytes, script_to_json(*script));
  if (auto written = write_file_atomic(path, out); !written) return written.take_error();
  return static_cast<std::uint64_t>(out.size());
}

std::string atomic_temp_path(std::string_view path, std::uint32_t pid) {
  std::string tmp = "tmp-" + std::to_string(pid);
  std::size_t name_start = path.find_last_of("\\/");
  name_start = name_start == std::string_view::npos ? 0 : name_start + 1;
  std::size_t dot = path.rfind('.');
  // An extension is what follows the name's last "." unless that "." opens the name.
  if (dot != std::string_view::npos && dot > name_start)
    return std::string(path.substr(0, dot + 1)) + tmp;
  return std::string(path) + "." + tmp;
}

Status write_file_atomic(const std::string& path, std::string_view bytes) {
  std::string parent = path_parent(path);
  if (!parent.empty()) {
    if (auto made = fsys::make_dirs(parent); !made) return made;
  }
  std::string tmp = atomic_temp_path(path, proc::current_process_id());
  if (auto written = fsys::write_file(tmp, bytes, false); !written) return written;
  if (auto moved = fsys::rename(tmp, path); !moved) {
    (void)fsys::remove_file(tmp);
    return moved;
  }
  return {};
}

std::string export_bytes(std::string_view runner, std::string_view script_json) {
  std::string_view kept = runner;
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
