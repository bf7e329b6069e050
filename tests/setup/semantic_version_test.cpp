// Release versions in semantic-versioning precedence.
#include <gtest/gtest.h>

#include "setup/semantic_version.h"

namespace marlovent::shell {
namespace {

TEST(SemanticVersion, OrdersByPrecedence) {
  // Each is lower than the next.
  const std::vector<std::string> ascending{
      "0.0.9",       "0.1.0-alpha",      "0.1.0-alpha.1", "0.1.0-alpha.beta", "0.1.0-beta",
      "0.1.0-beta.2", "0.1.0-beta.11",   "0.1.0-rc.1",    "0.1.0",            "0.1.1",
      "0.2.0",       "0.10.0",           "1.0.0",         "10.0.0"};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    const auto lower = parse_semantic_version(ascending[i]);
    const auto higher = parse_semantic_version(ascending[i + 1]);
    ASSERT_TRUE(lower && higher) << ascending[i] << " " << ascending[i + 1];
    EXPECT_LT(*lower, *higher) << ascending[i] << " < " << ascending[i + 1];
  }
  EXPECT_EQ(*parse_semantic_version("1.2.3+build.5"), *parse_semantic_version("1.2.3"));
}

TEST(SemanticVersion, RefusesWhatIsNoVersion) {
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3-a..b",
                           "1.2.3-01", "1.2.3+", "1.2.3 ", " 1.2.3", "1.2.-3", "a.b.c", "1.2.3-a_b",
                           "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semantic_version(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace marlovent::shell
