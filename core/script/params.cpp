/*
 * Reads one parameter of a step as text, number or bool. The three param_ readers look the key up
 * through find_param and then go by the JSON type they find; a missing key or an unsuitable type
 * gives an empty string, no value or the caller's fallback, not an error. Number texts go from
 * param_number through trimming and comma replacement to parse_number, which is strict and does
 * neither itself. to_i32 is the separate last step from a double to a 32-bit integer.
 */
#include "core/script/params.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/ascii.h"
#include "core/script/target.h"
#include "core/unicode.h"

namespace kolvane {

namespace {

// Every comma is replaced, so there is no thousands separator: "1,234" reads as 1.234, and
// "1,234.5" becomes "1.234.5", which parse_number refuses.
std::string commas_to_points(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == ',') c = '.';
  return s;
}

}  // namespace

// The pointer leads into step.params and is valid only while that entry stays in place. A key
// whose value is JSON null counts as found.
const Value* find_param(const Step& step, std::string_view key) {
  if (!step.params.is_object()) return nullptr;
  auto it = step.params.find(key);
  return it == step.params.end() ? nullptr : &*it;
}

std::optional<double> read_param_number_text(std::string_view text) {
  return parse_number(commas_to_points(trim_white_space(text)));
}

std::optional<double> parse_number(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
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
  while (i < body.size() && is_ascii_digit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_ascii_digit(body[i])) ++i, ++digits;
  }
  // Refuses "", "." and "e5", and also "--1": from_chars accepts a minus itself, so a second sign
  // has to be stopped here.
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && is_ascii_digit(body[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;

  double v = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Too large gives infinity, too small zero, as the grammar's readers do.
    std::string copy(body);
    // from_chars stores no result on a range error, so strtod supplies it; the copy is there
    // because strtod needs a terminating null, which a view does not promise.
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

std::optional<double> param_number(const Step& step, std::string_view key) {
  const Value* v = find_param(step, key);
  if (!v) return std::nullopt;
  if (v->is_number()) return v->get<double>();
  if (v->is_string()) return read_param_number_text(v->get_ref<const std::string&>());
  return std::nullopt;
}

bool param_bool(const Step& step, std::string_view key, bool fallback) {
  const Value* v = find_param(step, key);
  if (!v) return fallback;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0;
  if (v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    // A text that is present decides alone: "True" or "on" gives false even when the fallback is
    // true.
    return s == "1" || s == "yes" || s == "true";
  }
  return fallback;
}

bool window_given(const WinSel& w) {
  return !w.title.empty() || !w.process.empty() || !w.class_.empty();
}

std::int32_t to_i32(double v) {
  if (std::isnan(v)) return 0;
  // Both bounds are tested before the cast, because converting a double outside the target's range
  // is undefined behaviour.
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::trunc(v));
}

}  // namespace kolvane
