/*
 * Builds the catalogue of the local model in code, writes it out as JSON and reads such JSON back
 * into the same structs. The built-in text is made by the serialiser and goes through the general
 * parser, so a field added to one side has to be added to the other. The parser checks only shape
 * and types; catalogue_is_valid checks the id, file names and digest format separately and has to
 * be called for that. The digest comparison and the byte total serve the download run.
 */
#include "ai/model_catalogue.h"

#include <fmt/format.h>

#include <limits>

#include "core/utf8.h"

#ifndef MARLOVENT_LOCAL_AI_MODEL_HOST
#define MARLOVENT_LOCAL_AI_MODEL_HOST "huggingface.co"
#endif
#ifndef MARLOVENT_LOCAL_AI_LICENSE_HOST
#define MARLOVENT_LOCAL_AI_LICENSE_HOST "ai.google.dev"
#endif
#ifndef MARLOVENT_LOCAL_AI_MODEL_SHA256
#define MARLOVENT_LOCAL_AI_MODEL_SHA256 "0000000000000000000000000000000000000000000000000000000000000000"
#endif
#ifndef MARLOVENT_LOCAL_AI_MMPROJ_SHA256
#define MARLOVENT_LOCAL_AI_MMPROJ_SHA256 "0000000000000000000000000000000000000000000000000000000000000000"
#endif

namespace marlovent::ai {
namespace {

constexpr std::string_view kRepositoryPath = "/google/gemma-4-E2B-it-qat-q4_0-gguf";

// The address is host, repository path, "/resolve/main/" and file name, so the name in the
// catalogue is both the remote name and the one the file gets in the model folder.
LocalAiModelFileManifest catalogue_file(std::string_view role, std::string_view file_name, std::string_view sha256,
                                        std::uint64_t size) {
  LocalAiModelFileManifest f;
  f.role = role;
  f.download_url = fmt::format("https://{}{}/resolve/main/{}", MARLOVENT_LOCAL_AI_MODEL_HOST, kRepositoryPath, file_name);
  f.file_name = file_name;
  f.sha256 = sha256;
  f.size_bytes = size;
  return f;
}

LocalAiModelManifest builtin_manifest() {
  LocalAiModelManifest m;
  m.id = LOCAL_AI_MODEL_ID;
  m.display_name = "Gemma 4 E2B";
  m.version = "google/gemma-4-E2B-it-qat-q4_0-gguf@1894d1fc0a19d86697abd40483f5983c867df03f";
  m.variant = "QAT Q4_0 GGUF instruction tuned";
  m.description = "Used for local history label suggestions and lightweight image-content checks.";
  m.repository_url = fmt::format("https://{}{}", MARLOVENT_LOCAL_AI_MODEL_HOST, kRepositoryPath);
  m.license_url = fmt::format("https://{}/gemma/docs/gemma_4_license", MARLOVENT_LOCAL_AI_LICENSE_HOST);
  // The sizes are exact byte counts: a download run uses each as its upper limit and then demands
  // equality. The two add up to 4336347424 bytes.
  m.files.push_back(catalogue_file("model", "gemma-4-E2B_q4_0-it.gguf", MARLOVENT_LOCAL_AI_MODEL_SHA256, 3349514112ULL));
  m.files.push_back(
      catalogue_file("mmproj", "gemma-4-E2B-it-mmproj.gguf", MARLOVENT_LOCAL_AI_MMPROJ_SHA256, 986833312ULL));
  return m;
}

core::Expected<std::string, std::string> text_field(const core::Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) return std::unexpected(std::string("missing field `") + key + "`");
  if (!found->is_string()) return std::unexpected(std::string("field `") + key + "`: expected a string");
  return found->get<std::string>();
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const std::string& BUILTIN_MODEL_MANIFEST_JSON() {
  static const std::string text = to_json_value(builtin_manifest()).dump(2) + "\n";
  return text;
}

core::Json to_json_value(const LocalAiModelManifest& manifest) {
  core::Json out = core::Json::object();
  out["id"] = manifest.id;
  out["displayName"] = manifest.display_name;
  out["version"] = manifest.version;
  out["variant"] = manifest.variant;
  out["description"] = manifest.description;
  out["repositoryUrl"] = manifest.repository_url;
  out["licenseUrl"] = manifest.license_url ? core::Json(*manifest.license_url) : core::Json(nullptr);
  core::Json files = core::Json::array();
  for (const auto& file : manifest.files) {
    core::Json f = core::Json::object();
    f["role"] = file.role;
    f["downloadUrl"] = file.download_url;
    f["fileName"] = file.file_name;
    f["sha256"] = file.sha256;
    f["sizeBytes"] = file.size_bytes;
    files.push_back(std::move(f));
  }
  out["files"] = std::move(files);
  return out;
}

core::Expected<LocalAiModelManifest, std::string> parse_model_manifest(std::string_view text) {
  auto parsed = core::parse_json(text);
  if (!parsed) return std::unexpected(parsed.error());
  const core::Json& root = *parsed;
  if (!root.is_object()) return std::unexpected(std::string("expected an object"));
  LocalAiModelManifest m;
  // Targets and keys are paired by index, so both arrays must keep the same order and length. The
  // loop stops at the first bad field.
  std::string* fields[] = {&m.id, &m.display_name, &m.version, &m.variant, &m.description, &m.repository_url};
  const char* keys[] = {"id", "displayName", "version", "variant", "description", "repositoryUrl"};
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    auto value = text_field(root, keys[i]);
    if (!value) return std::unexpected(value.error());
    *fields[i] = std::move(*value);
  }
  // Absent and null both leave the optional empty, which takes back the null that to_json_value
  // writes for it.
  if (const auto license = root.find("licenseUrl"); license != root.end() && !license->is_null()) {
    if (!license->is_string()) return std::unexpected(std::string("field `licenseUrl`: expected a string"));
    m.license_url = license->get<std::string>();
  }
  const auto files = root.find("files");
  // An empty list passes here; catalogue_is_valid is what refuses it.
  if (files == root.end() || !files->is_array()) return std::unexpected(std::string("field `files`: expected a list"));
  for (const auto& file : *files) {
    if (!file.is_object()) return std::unexpected(std::string("field `files`: expected objects"));
    LocalAiModelFileManifest f;
    std::string* file_fields[] = {&f.role, &f.download_url, &f.file_name, &f.sha256};
    const char* file_keys[] = {"role", "downloadUrl", "fileName", "sha256"};
    for (std::size_t i = 0; i < std::size(file_keys); ++i) {
      auto value = text_field(file, file_keys[i]);
      if (!value) return std::unexpected(value.error());
      *file_fields[i] = std::move(*value);
    }
    const auto size = file.find("sizeBytes");
    // Negative and fractional numbers are refused here, so the conversion below can't wrap or
    // round.
    if (size == file.end() || !size->is_number_unsigned()) {
      return std::unexpected(std::string("field `sizeBytes`: expected an unsigned integer"));
    }
    f.size_bytes = size->get<std::uint64_t>();
    m.files.push_back(std::move(f));
  }
  return m;
}

core::Expected<LocalAiModelManifest, std::string> parse_builtin_model_manifest() {
  return parse_model_manifest(BUILTIN_MODEL_MANIFEST_JSON());
}

bool catalogue_is_valid(const LocalAiModelManifest& manifest) {
  if (manifest.id != LOCAL_AI_MODEL_ID || manifest.files.empty()) return false;
  for (const auto& file : manifest.files) {
    // The name gets joined to the model folder, so a separator would let it point elsewhere.
    if (file.file_name.find_first_of("/\\") != std::string::npos) return false;
    // Names the folder itself or its parent otherwise; never a model file.
    if (file.file_name.empty() || file.file_name == "." || file.file_name == "..") return false;
    // System calls end a path at the first NUL, so the name opened would be shorter than the one
    // checked.
    if (file.file_name.find('\0') != std::string::npos) return false;
    if (file.sha256.size() != 64) return false;
    for (char c : file.sha256) {
      if (!is_hex_digit(c)) return false;
    }
  }
  return true;
}

// True when no character differs from '0', whatever the length, so an empty text counts too.
bool is_placeholder_digest(std::string_view digest) {
  return digest.find_first_not_of('0') == std::string_view::npos;
}

bool digest_matches(std::string_view expected, std::string_view actual) {
  // Two equal texts of another length don't match either. Hex digits aren't checked here but in
  // catalogue_is_valid.
  if (is_placeholder_digest(expected) || expected.size() != 64 || actual.size() != 64) return false;
  return core::ascii_iequals(expected, actual);
}

std::uint64_t catalogue_total_bytes(const LocalAiModelManifest& manifest) {
  std::uint64_t total = 0;
  for (const auto& file : manifest.files) {
    // The room left is found by subtraction so that the test itself can't overflow: with total 5
    // below the maximum, a size of 10 exceeds the 5 left and the sum stays at the maximum instead
    // of wrapping to 4.
    total = file.size_bytes > std::numeric_limits<std::uint64_t>::max() - total
                ? std::numeric_limits<std::uint64_t>::max()
                : total + file.size_bytes;
  }
  return total;
}

}  // namespace marlovent::ai
