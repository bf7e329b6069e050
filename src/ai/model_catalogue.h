#pragma once

// The built-in catalogue of the one local language model: its identity and
// the two files with their addresses, exact sizes and digests.

#include <cstdint>
#include "core/expected.h"
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace marlovent::ai {

inline constexpr std::string_view LOCAL_AI_MODEL_ID = "gemma-4-e2b";

struct LocalAiModelFileManifest {
  std::string role;
  std::string download_url;
  std::string file_name;
  std::string sha256;
  std::uint64_t size_bytes = 0;
};

struct LocalAiModelManifest {
  std::string id;
  std::string display_name;
  std::string version;
  std::string variant;
  std::string description;
  std::string repository_url;
  std::optional<std::string> license_url;
  std::vector<LocalAiModelFileManifest> files;
};

// The catalogue text built into the program; its hosts and digests are
// build settings.
const std::string& BUILTIN_MODEL_MANIFEST_JSON();

// Keys in declared order, licenseUrl null when absent.
core::Json to_json_value(const LocalAiModelManifest& manifest);

// The JSON error's text when `text` is not a LocalAiModelManifest.
core::Expected<LocalAiModelManifest, std::string> parse_model_manifest(std::string_view text);
core::Expected<LocalAiModelManifest, std::string> parse_builtin_model_manifest();

// The id is the built-in model's, there is a file, no file name carries a
// separator and every digest is 64 hexadecimal digits.
bool catalogue_is_valid(const LocalAiModelManifest& manifest);

// A digest that stands in until the publisher's value is configured: it
// never matches, so such a download always fails its check.
bool is_placeholder_digest(std::string_view digest);

// Exact hex comparison without regard to ASCII case, refusing placeholders.
bool digest_matches(std::string_view expected, std::string_view actual);

std::uint64_t catalogue_total_bytes(const LocalAiModelManifest& manifest);

}  // namespace marlovent::ai
