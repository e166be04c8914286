// The file and clipboard steps.
#include "core/steps/files_steps.h"

#include "core/engine/files.h"
#include "core/engine/step_params.h"

namespace kolvane {
namespace {

// Does the work for both the copy and the move step. "from" is resolved before "to", so when both
// are bad the error names "from". Existing targets are overwritten unless the step sets
// "overwrite" to false. A "from" of "*.txt" that matches two files logs "2 file(s)".
Result<Flow> copy_or_move_step(ExecContext& ctx, const Step& step, bool move) {
  auto from = param_path(ctx, step, "from");
  if (!from) return from.take_error();
  auto to = param_path(ctx, step, "to");
  if (!to) return to.take_error();
  auto n = copy_or_move(*from, *to, move, param_bool(step, "overwrite", true));
  if (!n) return n.take_error();
  ctx.log("info", std::to_string(*n) + " file(s)");
  return Flow::normal;
}

// Ends a step that yields a value. A step that names no variable fails here, after its file or
// clipboard has already been read.
Result<Flow> stored(ExecContext& ctx, const Step& step, const Value& value) {
  if (auto st = store_result(ctx, step, value); !st) return st.take_error();
  return Flow::normal;
}

}  // namespace

Result<Flow> file_copy_step(ExecContext& ctx, const Step& step, Timeout) {
  return copy_or_move_step(ctx, step, false);
}

Result<Flow> file_move_step(ExecContext& ctx, const Step& step, Timeout) {
  return copy_or_move_step(ctx, step, true);
}

Result<Flow> file_delete_step(ExecContext& ctx, const Step& step, Timeout) {
  auto path = param_path(ctx, step, "path");
  if (!path) return path.take_error();
  // Without "recursive" the flag passed on is false. Finding nothing to delete is no error: the
  // count is then 0 and the step succeeds.
  auto n = delete_paths(*path, param_bool(step, "recursive", false));
  if (!n) return n.take_error();
  ctx.log("info", std::to_string(*n) + " item(s) deleted");
  return Flow::normal;
}

Result<Flow> file_read_step(ExecContext& ctx, const Step& step, Timeout) {
  auto path = param_path(ctx, step, "path");
  if (!path) return path.take_error();
  auto text = read_text_file(*path);
  if (!text) return text.take_error();
  return stored(ctx, step, Value(*text));
}

Result<Flow> file_write_step(ExecContext& ctx, const Step& step, Timeout) {
  auto path = param_path(ctx, step, "path");
  if (!path) return path.take_error();
  // The text is expanded before the file is touched, so an unset variable fails the step with
  // nothing written.
  auto text = param_text(ctx, step, "text");
  if (!text) return text.take_error();
  if (auto st = write_text_file(*path, *text, param_bool(step, "append", false)); !st)
    return st.take_error();
  return Flow::normal;
}

Result<Flow> file_exists_step(ExecContext& ctx, const Step& step, Timeout) {
  auto path = param_path(ctx, step, "path");
  if (!path) return path.take_error();
  auto found = exists_or_matches(*path);
  // This tests for an error, not for the answer. A path that matches nothing goes on to the next
  // line and stores false.
  if (!found) return found.take_error();
  return stored(ctx, step, Value(*found));
}

Result<Flow> clipboard_get_step(ExecContext& ctx, const Step& step, Timeout) {
  auto text = ctx.platform->clipboard_get();
  if (!text) return text.take_error();
  return stored(ctx, step, Value(*text));
}

Result<Flow> clipboard_set_step(ExecContext& ctx, const Step& step, Timeout) {
  auto text = param_text(ctx, step, "text");
  if (!text) return text.take_error();
  if (auto st = ctx.platform->clipboard_set(*text); !st) return st.take_error();
  return Flow::normal;
}

}  // namespace kolvane
