#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace marlovent::test_support {

// A stand-in for the inference runtime: a small shell script (0755) that
// records its argument vector and a copy of its prompt file beside itself,
// then does what the test chose (`behaviour`, shell lines run last).
class FakeLlama {
 public:
  FakeLlama(const std::filesystem::path& folder, const std::string& behaviour);

  const std::filesystem::path& executable() const { return executable_; }
  // One element per argument of the last run; empty when it never ran.
  std::vector<std::string> recorded_arguments() const;
  std::string recorded_prompt() const;
  int runs() const;

  // Shell lines for the usual behaviours.
  static std::string prints(const std::string& text);  // exact bytes, no line feed added
  // An answer as the runtime prints one that ended on its own: the text,
  // then " [end of text]" and three line feeds.
  static std::string answers(const std::string& text);
  // Shell lines whose output becomes such an answer.
  static std::string answering(const std::string& lines);
  static std::string upper_cases_prompt();

 private:
  std::filesystem::path folder_;
  std::filesystem::path executable_;
};

}  // namespace marlovent::test_support
