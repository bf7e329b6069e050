/*
 * Locates test fixtures under the folder compiled in as MARLOVENT_TEST_FIXTURES and parses the
 * JSON ones.
 */
#include "support/fixtures.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace marlovent::test_support {

std::filesystem::path fixture_path(const std::string& name) {
  return std::filesystem::path(MARLOVENT_TEST_FIXTURES) / name;
}

core::Json load_json_fixture(const std::string& name) {
  std::ifstream in(fixture_path(name));
  std::stringstream buffer;
  buffer << in.rdbuf();
  auto parsed = core::parse_json(buffer.str());
  EXPECT_TRUE(parsed.has_value()) << name;
  // EXPECT_TRUE records a failure without ending the test, so the caller still needs a value to go
  // on with.
  return parsed.value_or(core::Json::object());
}

}  // namespace marlovent::test_support
