#pragma once

#include <filesystem>
#include <string>

#include "core/json.h"

namespace marlovent::test_support {

std::filesystem::path fixture_path(const std::string& name);
// Reads a committed JSON fixture; fails the current test when it cannot.
core::Json load_json_fixture(const std::string& name);

}  // namespace marlovent::test_support
