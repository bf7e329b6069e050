/*
 * Keeps one folder under the manager's root, whose manifest on disk decides between ready and not
 * downloaded. The three operations take the same path: check the id, make sure the folder exists,
 * then write, remove or read the manifest, and let embedding_model_status build the answer by
 * measuring the folder. The only state held in memory is the last error text, shared behind a
 * mutex that can be poisoned; while it is set, it outranks the manifest. Failures come back as
 * EmbeddingModelError values.
 */
#include "search/embedding_model_manager.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "core/private_files.h"
#include "core/time.h"
#include "core/utf8.h"
#include "history/item_reader.h"
#include "search/lexical_embedding.h"

namespace marlovent::search {
namespace {

// An exact comparison, so another case or a trailing space is refused. The caller's text goes no
// further than this: paths are built from the constant id.
EmbeddingModelResult<void> check_model_id(std::string_view model_id) {
  if (model_id != LEXICAL_EMBEDDING_MODEL_ID) return std::unexpected(EmbeddingModelError::unsupported_model());
  return {};
}

EmbeddingModelResult<void> create_folder(const std::filesystem::path& dir) {
  if (auto made = core::create_private_directories(dir); !made) {
    return std::unexpected(EmbeddingModelError::io(made.error()));
  }
  return {};
}

// Counts one level only and answers 0 for a folder that cannot be opened. A manifest of 210 bytes
// beside a sub-folder whose entry is 4096 bytes gives 4306, whatever the sub-folder holds.
std::uint64_t folder_usage_bytes(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::directory_iterator entries(dir, error);
  if (error) return 0;
  std::uint64_t total = 0;
  for (const auto& entry : entries) {
    // The entry's own size: a sub-folder counts as its directory entry.
    struct stat info {};
    // lstat does not follow links, so a symbolic link adds its own size and not its target's. An
    // entry that is gone by now is left out of the sum.
    if (::lstat(entry.path().c_str(), &info) != 0) continue;
    total += static_cast<std::uint64_t>(info.st_size);
  }
  return total;
}

// Looks the key up with find, so a missing member answers false like one of another type.
bool is_string_member(const core::Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string();
}

}  // namespace

std::string_view word(EmbeddingModelState state) { return core::word_of(state); }

core::Json to_json_value(const EmbeddingModelStatus& status) { return core::encode_record(status); }

std::string_view EmbeddingModelError::description() const {
  switch (kind_) {
    case Kind::UnsupportedModel:
      return "unsupported local AI embedding model";
    case Kind::Io:
      return "embedding model file system error";
    case Kind::Lock:
      return "embedding model state lock was poisoned";
    case Kind::Validation:
      return "embedding model validation failed";
  }
  // Reached only by a value outside the enumerators. With no default in the switch, a compiler can
  // still warn about a new kind that has no case.
  return "embedding model validation failed";
}

std::string embedding_model_error_message(const EmbeddingModelError& error) {
  switch (error.kind()) {
    case EmbeddingModelError::Kind::UnsupportedModel:
      return "embeddingモデルの情報が見つかりませんでした";
    case EmbeddingModelError::Kind::Io:
      return "embeddingモデルを管理できませんでした";
    case EmbeddingModelError::Kind::Lock:
      return "embeddingモデルの状態を更新できませんでした";
    case EmbeddingModelError::Kind::Validation:
      return "embeddingモデルの検証に失敗しました";
  }
  return "embeddingモデルの検証に失敗しました";
}

// The clock is borrowed, so it must outlive the manager.
EmbeddingModelManager::EmbeddingModelManager(std::filesystem::path root, core::Clock& clock)
    : root_(std::move(root)),
      clock_(&clock),
      last_error_(std::make_unique<core::PoisonableMutex<std::optional<std::string>>>()) {}

std::filesystem::path EmbeddingModelManager::model_dir() const { return root_ / LEXICAL_EMBEDDING_MODEL_ID; }

// A poisoned mutex gives no guard and becomes a Lock error, with the old text left in place.
EmbeddingModelResult<void> EmbeddingModelManager::clear_last_error() {
  auto guard = last_error_->lock();
  if (!guard) return std::unexpected(EmbeddingModelError::lock());
  (*guard)->reset();
  return {};
}

// The error text is emptied only after the manifest is on disk, so a failed write keeps the
// earlier failure visible. If the lock then fails, the caller gets Lock although the manifest has
// been written.
EmbeddingModelResult<EmbeddingModelStatus> EmbeddingModelManager::prepare_local_ai_embedding_model(
    std::string_view model_id) {
  if (auto checked = check_model_id(model_id); !checked) return std::unexpected(checked.error());
  const std::filesystem::path dir = model_dir();
  if (auto made = create_folder(dir); !made) return std::unexpected(made.error());

  // read_embedding_model_manifest compares modelId, version and dimensions with the same
  // constants. Changing one of them makes every earlier manifest read as not downloaded until
  // prepare runs again.
  core::Json manifest = core::Json::object();
  manifest["modelId"] = std::string(LEXICAL_EMBEDDING_MODEL_ID);
  manifest["displayName"] = std::string(EMBEDDING_MODEL_DISPLAY_NAME);
  manifest["version"] = std::string(LEXICAL_EMBEDDING_MODEL_VERSION);
  manifest["dimensions"] = static_cast<std::uint64_t>(LEXICAL_EMBEDDING_DIMENSIONS);
  manifest["preparedAt"] = core::now_rfc3339_ms(*clock_);
  std::string text;
  // dump throws on a string that is not valid UTF-8; the exception is turned into an error value
  // here.
  try {
    text = manifest.dump(2);
  } catch (const core::Json::exception&) {
    return std::unexpected(EmbeddingModelError::validation());
  }
  // Written beside and renamed over the old file, so a failed write leaves
  // the earlier manifest whole.
  if (auto written = core::write_private_file_atomic(dir / EMBEDDING_MODEL_MANIFEST_FILE, text); !written) {
    return std::unexpected(EmbeddingModelError::io(written.error()));
  }
  if (auto cleared = clear_last_error(); !cleared) return std::unexpected(cleared.error());
  return embedding_model_status(EmbeddingModelState::Ready, dir, std::nullopt);
}

// Removes the folder with everything in it, not just the manifest, then makes it again empty, so
// the status below can still measure it.
EmbeddingModelResult<EmbeddingModelStatus> EmbeddingModelManager::delete_local_ai_embedding_model(
    std::string_view model_id) {
  if (auto checked = check_model_id(model_id); !checked) return std::unexpected(checked.error());
  const std::filesystem::path dir = model_dir();
  std::error_code error;
  // symlink_status looks at the path itself, so a dangling link also counts as existing.
  // remove_all deletes such a link without touching its target.
  if (std::filesystem::exists(std::filesystem::symlink_status(dir, error))) {
    std::filesystem::remove_all(dir, error);
    if (error) return std::unexpected(EmbeddingModelError::io(error));
  }
  if (auto made = create_folder(dir); !made) return std::unexpected(made.error());
  if (auto cleared = clear_last_error(); !cleared) return std::unexpected(cleared.error());
  return embedding_model_status(EmbeddingModelState::NotDownloaded, dir, std::nullopt);
}

// Asking for the status also creates a missing folder, so it can fail with Io on a disk that
// cannot be written.
EmbeddingModelResult<EmbeddingModelStatus> EmbeddingModelManager::get_local_ai_embedding_model_status(
    std::string_view model_id) {
  if (auto checked = check_model_id(model_id); !checked) return std::unexpected(checked.error());
  const std::filesystem::path dir = model_dir();
  if (auto made = create_folder(dir); !made) return std::unexpected(made.error());
  // Copied in a scope of its own, so the lock is released before the manifest and the folder are
  // read.
  std::optional<std::string> last_error;
  {
    auto guard = last_error_->lock();
    if (!guard) return std::unexpected(EmbeddingModelError::lock());
    last_error = **guard;
  }
  if (last_error) return embedding_model_status(EmbeddingModelState::Failed, dir, std::move(last_error));
  // A damaged or outdated manifest counts as not downloaded, not as failed; Failed comes only from
  // the stored text.
  const auto state = read_embedding_model_manifest(dir) ? EmbeddingModelState::Ready : EmbeddingModelState::NotDownloaded;
  return embedding_model_status(state, dir, std::nullopt);
}

// Creates the shared parent only; the model's own folder is made by the first operation that needs
// it.
EmbeddingModelResult<EmbeddingModelManager> new_embedding_model_manager(const std::filesystem::path& data_dir,
                                                                       core::Clock& clock) {
  std::filesystem::path root = data_dir / EMBEDDING_MODELS_FOLDER;
  if (auto made = create_folder(root); !made) return std::unexpected(made.error());
  return EmbeddingModelManager(std::move(root), clock);
}

// Checks in order that the bytes can be read, are UTF-8, parse to an object, have the right member
// types and hold the right values. Each step relies on the one before, and the first that fails
// answers false.
bool read_embedding_model_manifest(const std::filesystem::path& model_dir) {
  std::ifstream in(model_dir / EMBEDDING_MODEL_MANIFEST_FILE, std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !core::is_valid_utf8(text)) return false;
  auto parsed = core::parse_json(text);
  if (!parsed || !parsed->is_object()) return false;
  const core::Json& manifest = *parsed;
  // The types are settled first because get would throw on a missing or non-string member below.
  // displayName and preparedAt need only be strings; their values are not compared.
  if (!is_string_member(manifest, "modelId") || !is_string_member(manifest, "displayName") ||
      !is_string_member(manifest, "version") || !is_string_member(manifest, "preparedAt")) {
    return false;
  }
  const auto dimensions = manifest.find("dimensions");
  // A dimension written as -1, 3.0 or a quoted number is refused here, before it is compared.
  if (dimensions == manifest.end() || !dimensions->is_number_unsigned()) return false;
  return manifest["modelId"].get<std::string>() == LEXICAL_EMBEDDING_MODEL_ID &&
         manifest["version"].get<std::string>() == LEXICAL_EMBEDDING_MODEL_VERSION &&
         dimensions->get<std::uint64_t>() == LEXICAL_EMBEDDING_DIMENSIONS;
}

// The usage is measured during the call, so the status returned by prepare already includes the
// new manifest.
EmbeddingModelStatus embedding_model_status(EmbeddingModelState state, const std::filesystem::path& model_dir,
                                            std::optional<std::string> error_text) {
  EmbeddingModelStatus status;
  status.model_id = std::string(LEXICAL_EMBEDDING_MODEL_ID);
  status.display_name = std::string(EMBEDDING_MODEL_DISPLAY_NAME);
  status.version = std::string(LEXICAL_EMBEDDING_MODEL_VERSION);
  status.state = state;
  status.dimensions = LEXICAL_EMBEDDING_DIMENSIONS;
  status.model_dir = history::path_to_string_lossy(model_dir);
  status.usage_bytes = folder_usage_bytes(model_dir);
  status.error_message = std::move(error_text);
  return status;
}

}  // namespace marlovent::search
