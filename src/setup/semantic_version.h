#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlovent::shell {

// MAJOR.MINOR.PATCH with an optional pre-release after "-" and build data
// after "+", ordered by semantic-versioning precedence (build data is
// ignored, a pre-release sorts before its release).
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease{};

  friend std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
  friend bool operator==(const SemanticVersion& a, const SemanticVersion& b) { return (a <=> b) == 0; }
};

// Strict: no leading "v", no leading zeros in numbers, no empty parts.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace marlovent::shell
