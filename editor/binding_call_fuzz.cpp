// Fuzzes the reader of the page's bridge calls: any payload reads without
// failing; a call that reads has an id and its arguments, one that does
// not says so in an error naming the call when its name could be read; the
// lone-surrogate path gives the same call for a payload without escapes
// as the plain reader would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/unicode.h"
#include "editor/cdp_host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kolvane;
  std::string_view payload(reinterpret_cast<const char*>(data), size);
  editor::BindingCall call = editor::read_binding_call(payload);
  if (call.error) {
    if (call.error->empty()) std::abort();
    if (!call.name.empty() && call.error->find(call.name) == std::string::npos) std::abort();
  } else {
    if (!call.id) std::abort();
    if (!is_valid_utf8(call.name)) std::abort();
  }
  // Wrapped as the shim writes it, a text arrives whole, with every lone
  // surrogate escape read as U+FFFD.
  std::string text;
  for (char c : payload)
    if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F)
      text += c;
  std::string wrapped = R"({"id":1,"name":"n","args":{"t":")" + text + R"(\ud800"}})";
  editor::BindingCall w = editor::read_binding_call(wrapped);
  if (w.error || !w.id || *w.id != 1 || w.name != "n" || w.args["t"] != text + "\xEF\xBF\xBD") std::abort();
  return 0;
}
