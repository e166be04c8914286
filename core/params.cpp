/*
 * Turns the loosely typed JSON parameters of a step into the strings, numbers, flags, selectors
 * and paths that step code works with. The readers look a key up through find_param, then take the
 * value raw or expand it against ctx.vars first, and hand expansion errors on unchanged. Number
 * texts are trimmed and have their commas replaced before they reach parse_number, which is strict
 * itself. Only store_result changes the context.
 */
#include "core/params.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/ascii.h"
#include "core/context.h"
#include "core/files.h"
#include "core/target.h"
#include "core/unicode.h"

namespace kolvane {

namespace {

const Value* find_param(const Step& step, std::string_view key) {
  // Params that are not an object count as having no keys, so callers see the same null as for a
  // missing key.
  if (!step.params.is_object()) return nullptr;
  auto it = step.params.find(key);
  // The pointer leads into step.params and holds only while the step lives unchanged.
  return it == step.params.end() ? nullptr : &*it;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Every comma is replaced, so there is no thousands separator: "1,234" reads as 1.234, and
// "1,234.5" becomes "1.234.5" and is refused.
std::string commas_to_points(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == ',') c = '.';
  return s;
}

// The number of a text under the number rule of parameters: trimmed, ","
// read as ".".
std::optional<double> read_param_number_text(std::string_view text) {
  return parse_number(commas_to_points(trim_white_space(text)));
}

}  // namespace

std::optional<double> parse_number(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    // from_chars accepts no leading plus, so the sign is taken off here and applied at the end. A
    // second sign, as in "--1", then fails for want of digits.
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (ascii_iequals(body, "inf") || ascii_iequals(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (ascii_iequals(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // Decimal digits with an optional fraction and exponent; nothing else (no
  // hexadecimal, no blanks), at least one digit before the exponent.
  std::size_t i = 0, digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++digits;
  }
  // "5." and ".5" have a digit and pass; "." and "e5" end here.
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  // from_chars would stop at the first character it cannot use and read "1.2.3" as 1.2, so
  // leftovers are refused beforehand.
  if (i != body.size()) return std::nullopt;

  double v = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Too large gives infinity, too small zero, as the grammar's readers do.
    std::string copy(body);
    // strtod needs a terminated text, which a view need not be, hence the copy.
    v = std::strtod(copy.c_str(), nullptr);
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

std::string param_str(const Step& step, std::string_view key) {
  const Value* v = find_param(step, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

Result<std::string> param_text(const ExecContext& ctx, const Step& step, std::string_view key) {
  const Value* v = find_param(step, key);
  if (!v || v->is_null()) return std::string();
  if (v->is_string()) return interpolate(v->get_ref<const std::string&>(), ctx.vars);
  return value_to_text(*v);
}

std::optional<double> param_number(const Step& step, std::string_view key) {
  const Value* v = find_param(step, key);
  if (!v) return std::nullopt;
  if (v->is_number()) return v->get<double>();
  if (v->is_string()) return read_param_number_text(v->get_ref<const std::string&>());
  return std::nullopt;
}

Result<double> param_number_text(const ExecContext& ctx, const Step& step, std::string_view key,
                                 double fallback) {
  const Value* v = find_param(step, key);
  // Only a text with "{{" must give a number. Any other that does not read, such as "abc", ends in
  // the fallback below.
  if (v && v->is_string() && v->get_ref<const std::string&>().find("{{") != std::string::npos) {
    Result<std::string> text = interpolate(v->get_ref<const std::string&>(), ctx.vars);
    if (!text) return text.take_error();
    // The comma rule runs on the expanded text, so a variable may itself hold a decimal comma.
    if (auto n = read_param_number_text(*text)) return *n;
    return fail("\"" + std::string(key) + "\" = \"" + *text + "\" is not a number");
  }
  return param_number(step, key).value_or(fallback);
}

bool param_bool(const Step& step, std::string_view key, bool fallback) {
  const Value* v = find_param(step, key);
  if (!v) return fallback;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0;
  if (v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    // Any other text is false whatever the fallback, which serves only for a missing key, null, a
    // list or an object.
    return s == "1" || s == "yes" || s == "true";
  }
  return fallback;
}

bool window_given(const WinSel& w) {
  return !w.title.empty() || !w.process.empty() || !w.class_.empty();
}

Result<WinSel> param_window(const ExecContext& ctx, const Step& step) {
  const Value* v = find_param(step, "window");
  if (!v || v->is_null()) return WinSel{};
  Result<Value> expanded = resolve_params(*v, ctx.vars);
  if (!expanded) return expanded.take_error();
  Result<WinSel> w = winsel_from_value(*expanded);
  if (!w) return fail("bad window: " + w.error());
  return w;
}

Result<std::optional<Target>> param_target(const ExecContext& ctx, const Step& step) {
  const Value* v = find_param(step, "target");
  if (!v || v->is_null()) return std::optional<Target>();
  Result<Value> expanded = resolve_params(*v, ctx.vars);
  if (!expanded) return expanded.take_error();
  Result<Target> t = target_from_value(*expanded);
  if (!t) return fail("bad target: " + t.error());
  // One of window, path or point is enough to make a target.
  if (!window_given(t->window) && t->path.empty() && !t->point) return std::optional<Target>();
  return std::optional<Target>(std::move(*t));
}

Result<Target> require_target(const ExecContext& ctx, const Step& step) {
  Result<std::optional<Target>> t = param_target(ctx, step);
  if (!t) return t.take_error();
  if (!*t) return fail("no target element chosen");
  return std::move(**t);
}

Result<std::string> param_path(const ExecContext& ctx, const Step& step, std::string_view key) {
  Result<std::string> text = param_text(ctx, step, key);
  if (!text) return text;
  // The view points into text, which must stay alive until the path is joined.
  std::string_view trimmed = trim_white_space(*text);
  if (trimmed.empty()) return fail("\"" + std::string(key) + "\" is empty");
  return join_path(ctx.base_folder, trimmed);
}

Status store_result(ExecContext& ctx, const Step& step, const Value& value) {
  std::string name = param_str(step, "var");
  if (name.empty()) return fail("no variable to store the result in");
  set_var(ctx, name, value);
  return {};
}

Result<BrowserSession*> require_browser(ExecContext& ctx) {
  if (!ctx.browser) return fail("no browser is open: add an \"Open browser\" step first");
  // The context keeps ownership; the pointer is good only while ctx.browser holds that session.
  return ctx.browser.get();
}

std::int32_t to_i32(double v) {
  // Not-a-number must be caught first: it fails both comparisons below, and casting it to an
  // integer is undefined.
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  // Clamping comes before the cast because casting a double beyond the range is undefined too; 3e9
  // gives 2147483647.
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::trunc(v));
}

}  // namespace kolvane
