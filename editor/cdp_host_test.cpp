/*
 * Feeds binding payloads as raw JSON text to read_binding_call and checks the id, name, arguments
 * and error it returns, first for odd surrogate escapes and then for text that is not valid JSON.
 */
#include "editor/cdp_host.h"

#include <gtest/gtest.h>

namespace kolvane::editor {
namespace cdp_host_tests {
namespace {

// Every call whose id can be read is answered, whatever its arguments hold.
TEST(BindingCall, LoneSurrogatesReadAsReplacementCharacters) {
  struct Case {
    const char* payload;
    const char* name;  // as read
  };
  const Case cases[] = {
      {R"({"id":1,"name":"save_script","args":{"name":"a\ud800b"}})", "a\xEF\xBF\xBD" "b"},
      {R"({"id":1,"name":"save_script","args":{"name":"\udc00"}})", "\xEF\xBF\xBD"},
      {R"({"id":1,"name":"save_script","args":{"name":"\ud800\ud800\udc00"}})", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
      {R"({"id":1,"name":"save_script","args":{"name":"\ud83d\ude00 ok"}})", "\xF0\x9F\x98\x80 ok"},
      {R"({"id":1,"name":"save_script","args":{"name":"\\ud800"}})", "\\ud800"},  // an escaped backslash
      {R"({"id":1,"name":"save_script","args":{"name":"x\ud800"}})", "x\xEF\xBF\xBD"},
      {R"({"id":1,"name":"save_script","args":{"name":"x\uD800"}})", "x\xEF\xBF\xBD"},
      {R"({"id":1,"name":"save_script","args":{"name":"plain \u00e9\n"}})", "plain \xC3\xA9\n"},
  };
  for (const Case& c : cases) {
    BindingCall call = read_binding_call(c.payload);
    // Stops the test here, since the next line dereferences the optional.
    ASSERT_TRUE(call.id) << c.payload;
    EXPECT_EQ(*call.id, 1);
    EXPECT_FALSE(call.error) << c.payload;
    EXPECT_EQ(call.name, "save_script");
    EXPECT_EQ(call.args["name"], c.name) << c.payload;
  }
}

TEST(BindingCall, AnUnreadablePayloadStillNamesItsCall) {
  // The missing comma between "a" and "b" breaks the arguments only.
  BindingCall call = read_binding_call(R"({"id":7,"name":"save_script","args":{"path":"a" "b"}})");
  ASSERT_TRUE(call.id);
  EXPECT_EQ(*call.id, 7);
  ASSERT_TRUE(call.error);
  EXPECT_EQ(*call.error, "the arguments of save_script cannot be read");

  // Without an id there is no call to answer, even when the JSON itself is valid.
  EXPECT_FALSE(read_binding_call("not json").id);
  EXPECT_FALSE(read_binding_call(R"({"name":"x"})").id);
}

}  // namespace
}  // namespace cdp_host_tests
}  // namespace kolvane::editor
