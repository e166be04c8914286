// Feeds arbitrary text to the expression evaluator and the template
// expander: neither may crash, hang or read out of bounds, whatever the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/script/expr.h"
#include "core/script/value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kolvane;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static const VarStore vars{{"a", 1},
                             {"t", "x\r\ny"},
                             {"list", Value::array({"a", 2, nullptr})},
                             {"obj", Value::parse(R"({"k":{"len":3},"p":"C:\\d\\f.txt"})")}};
  (void)eval_expression(text, vars);
  (void)eval_condition(text, vars);
  (void)interpolate(text, vars);
  (void)resolve_reference(text, vars);
  return 0;
}
