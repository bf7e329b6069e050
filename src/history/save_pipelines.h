#pragma once

// The save pipelines the clipboard watcher and the commands call. None may
// be called with the store's mutex held: each takes it for the gate's
// reads and again for its write and the retention step. Unwanted content is
// never an error: it is Ignored, with its outcome word logged.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "history/rich_text_payload.h"
#include "history/save_gate.h"
#include "storage/clipboard_repository.h"

namespace marlovent::history {

// `copy_time` is the capture time as store timestamp text. Each save takes
// the source application's process name (`source_app`: its key, and what
// privacy rules match) and, when the desktop knows it, the name the program
// gives itself (`source_app_name`: the label of its items). `on_refresh`
// says whether an item of the same content takes that source.
storage::RepositoryResult<SaveOutcome> save_text(storage::ClipboardRepository& repository, std::string_view text,
                                                 const std::optional<std::string>& source_app,
                                                 std::string_view copy_time,
                                                 const std::optional<std::string>& source_app_name = std::nullopt,
                                                 SourceOnRefresh on_refresh = SourceOnRefresh::Renew);
// save_text at the current time without a source application.
storage::RepositoryResult<SaveOutcome> save_plain_text(storage::ClipboardRepository& repository, std::string_view text);

storage::RepositoryResult<SaveOutcome> save_rich_text(storage::ClipboardRepository& repository,
                                                      RichTextClipboardContent content,
                                                      const std::optional<std::string>& source_app,
                                                      const std::optional<std::string>& source_app_name = std::nullopt,
                                                      SourceOnRefresh on_refresh = SourceOnRefresh::Renew);

// A copied file list longer than this is not kept (Ignored, "ignored_size").
inline constexpr std::size_t FILE_LIST_MAX_PATHS = 10'000;

storage::RepositoryResult<SaveOutcome> save_file_paths(storage::ClipboardRepository& repository,
                                                       const std::vector<std::filesystem::path>& paths,
                                                       const std::optional<std::string>& source_app,
                                                       const std::optional<std::string>& source_app_name = std::nullopt,
                                                       SourceOnRefresh on_refresh = SourceOnRefresh::Renew);

inline constexpr std::uint64_t IMAGE_MAX_PIXELS = 20'000'000;
inline constexpr std::uint64_t IMAGE_PNG_MAX_BYTES = 20'971'520;

// `rgba` is 4 bytes per pixel, rows from the top; `timestamp` store text.
storage::RepositoryResult<SaveOutcome> save_image(storage::ClipboardRepository& repository, std::uint64_t width,
                                                  std::uint64_t height, std::string_view rgba,
                                                  const std::optional<std::string>& source_app,
                                                  std::string_view timestamp,
                                                  const std::optional<std::string>& source_app_name = std::nullopt,
                                                  SourceOnRefresh on_refresh = SourceOnRefresh::Renew);

// Owns one file path; dropping it removes the file, ignoring every error.
class TempFileGuard {
 public:
  explicit TempFileGuard(std::filesystem::path path) : path_(std::move(path)) {}
  TempFileGuard(TempFileGuard&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TempFileGuard& operator=(TempFileGuard&&) = delete;
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  ~TempFileGuard();

  const std::filesystem::path& path() const { return path_; }
  // Keeps the file: the guard forgets its path.
  void release() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

}  // namespace marlovent::history
