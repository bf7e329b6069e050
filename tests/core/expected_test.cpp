/*
 * Checks equality between results that hold a value, an error or nothing, and against a bare
 * value, std::unexpected and std::expected. The comparisons run while the table is built; the loop
 * only reports them by row.
 */
#include "core/expected.h"

#include <gtest/gtest.h>

#include <string>

namespace marlovent {
namespace {

using Count = core::Expected<int, std::string>;
using Done = core::Expected<void, std::string>;

TEST(Expected, ComparesLikeTheStandardTypeItExtends) {
  const Count three = 3;
  const Count failed = std::unexpected(std::string("disk full"));
  struct Case {
    bool got;
    bool want;
  };
  // A value and an error are never equal, and two errors are equal only when their texts match:
  // "disk full" differs from "locked".
  const Case cases[] = {
      {three == Count(3), true},
      {three == Count(4), false},
      {three == failed, false},
      {failed == Count(std::unexpected(std::string("disk full"))), true},
      {failed == Count(std::unexpected(std::string("locked"))), false},
      {three == 3, true},
      {failed == 3, false},
      {failed == std::unexpected(std::string("disk full")), true},
      {three == std::unexpected(std::string("disk full")), false},
      {three != failed, true},
      {Done() == Done(), true},
      {Done() == Done(std::unexpected(std::string("x"))), false},
      {Count(std::expected<int, std::string>(3)) == three, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

}  // namespace
}  // namespace marlovent
