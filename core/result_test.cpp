/*
 * Checks that a Result holds either a value or a message, and that take_error carries the message
 * into a Result of another type.
 */
#include "core/result.h"

#include <gtest/gtest.h>

namespace kolvane {
namespace result_tests {
namespace {

Result<int> half(int n) {
  if (n % 2) return fail("odd number \"" + std::to_string(n) + "\"");
  return n / 2;
}

TEST(Result, CarriesValueOrMessage) {
  auto a = half(8);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a, 4);
  auto b = half(3);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error(), "odd number \"3\"");
  Result<std::string> c = b.take_error();
  EXPECT_EQ(c.error(), b.error());
  Status s = fail("x");
  EXPECT_FALSE(s);
  // A default-built Status means success.
  EXPECT_TRUE(Status{});
}

}  // namespace
}  // namespace result_tests
}  // namespace kolvane
