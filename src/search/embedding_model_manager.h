#pragma once

// The lexical embedding presented as a model with a folder, a manifest and
// a state, in the shape of the downloadable models. Preparing writes the
// manifest; nothing is downloaded.

#include <cstdint>
#include <memory>
#include "core/expected.h"
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/clock.h"
#include "core/json.h"
#include "core/poisonable_mutex.h"
#include "core/record_fields.h"

namespace marlovent::search {

inline constexpr std::string_view EMBEDDING_MODELS_FOLDER = "embedding-models";
inline constexpr std::string_view EMBEDDING_MODEL_DISPLAY_NAME = "Marlovent local lexical embedding";
inline constexpr std::string_view EMBEDDING_MODEL_MANIFEST_FILE = "manifest.json";

enum class EmbeddingModelState { NotDownloaded, Downloading, Verifying, Ready, Failed };
constexpr auto describe(const EmbeddingModelState*) {
  return core::words<EmbeddingModelState, 5>("EmbeddingModelState", {{{EmbeddingModelState::NotDownloaded, "not_downloaded"}, {EmbeddingModelState::Downloading, "downloading"}, {EmbeddingModelState::Verifying, "verifying"}, {EmbeddingModelState::Ready, "ready"}, {EmbeddingModelState::Failed, "failed"}}});
}

// "not_downloaded", "downloading", "verifying", "ready", "failed".
std::string_view word(EmbeddingModelState state);

struct EmbeddingModelStatus {
  std::string model_id;
  std::string display_name;
  std::string version;
  EmbeddingModelState state = EmbeddingModelState::NotDownloaded;
  std::uint64_t dimensions = 0;
  std::string model_dir;
  std::uint64_t usage_bytes = 0;
  std::optional<std::string> error_message;
};

constexpr auto describe(const EmbeddingModelStatus*) {
  return core::record(
      "EmbeddingModelStatus",
      core::field("modelId", &EmbeddingModelStatus::model_id),
      core::field("displayName", &EmbeddingModelStatus::display_name),
      core::field("version", &EmbeddingModelStatus::version),
      core::field("state", &EmbeddingModelStatus::state),
      core::field("dimensions", &EmbeddingModelStatus::dimensions),
      core::field("modelDir", &EmbeddingModelStatus::model_dir),
      core::field("usageBytes", &EmbeddingModelStatus::usage_bytes),
      core::field("errorMessage", &EmbeddingModelStatus::error_message));
}

core::Json to_json_value(const EmbeddingModelStatus& status);

class EmbeddingModelError {
 public:
  enum class Kind { UnsupportedModel, Io, Lock, Validation };

  static EmbeddingModelError unsupported_model() { return EmbeddingModelError(Kind::UnsupportedModel); }
  static EmbeddingModelError io(std::error_code cause) { return EmbeddingModelError(Kind::Io, cause); }
  static EmbeddingModelError lock() { return EmbeddingModelError(Kind::Lock); }
  static EmbeddingModelError validation() { return EmbeddingModelError(Kind::Validation); }

  Kind kind() const { return kind_; }
  // "unsupported local AI embedding model", "embedding model file system
  // error", "embedding model state lock was poisoned", "embedding model
  // validation failed".
  std::string_view description() const;
  // The file-system error of Io; none for the other kinds.
  std::optional<std::error_code> source() const { return kind_ == Kind::Io ? std::optional(cause_) : std::nullopt; }

 private:
  explicit EmbeddingModelError(Kind kind, std::error_code cause = {}) : kind_(kind), cause_(cause) {}
  Kind kind_;
  std::error_code cause_;
};

// The user's message of each kind, e.g. "embeddingモデルの情報が見つかりませんでした".
std::string embedding_model_error_message(const EmbeddingModelError& error);

template <class T>
using EmbeddingModelResult = core::Expected<T, EmbeddingModelError>;

class EmbeddingModelManager {
 public:
  EmbeddingModelManager(std::filesystem::path root, core::Clock& clock);

  // Every operation first checks that `model_id` is exactly the lexical
  // model's id (UnsupportedModel otherwise, before touching the disk).
  EmbeddingModelResult<EmbeddingModelStatus> prepare_local_ai_embedding_model(std::string_view model_id);
  EmbeddingModelResult<EmbeddingModelStatus> delete_local_ai_embedding_model(std::string_view model_id);
  EmbeddingModelResult<EmbeddingModelStatus> get_local_ai_embedding_model_status(std::string_view model_id);

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path model_dir() const;

 private:
  EmbeddingModelResult<void> clear_last_error();

  std::filesystem::path root_;
  core::Clock* clock_;
  // Reported as state failed while it holds a text; prepare and delete
  // empty it. On the heap so the manager can move.
  std::unique_ptr<core::PoisonableMutex<std::optional<std::string>>> last_error_;
};

// Joins "embedding-models" to the data folder and creates it (0700) with
// every missing parent; Io when it cannot.
EmbeddingModelResult<EmbeddingModelManager> new_embedding_model_manager(const std::filesystem::path& data_dir,
                                                                       core::Clock& clock);

// Whether the folder holds a valid manifest of the lexical model. Never fails.
bool read_embedding_model_manifest(const std::filesystem::path& model_dir);

// The status record with the constant fields and the folder's usage.
EmbeddingModelStatus embedding_model_status(EmbeddingModelState state, const std::filesystem::path& model_dir,
                                            std::optional<std::string> error_text);

}  // namespace marlovent::search
