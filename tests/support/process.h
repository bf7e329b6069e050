#pragma once

#include <string>
#include <vector>

namespace marlovent::test_support {

struct ProcessResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs a program with an argument vector (no shell) and collects its output.
ProcessResult run_process(const std::vector<std::string>& argv);

}  // namespace marlovent::test_support
