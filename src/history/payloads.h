#pragma once

// An item's content in output form, for copy, paste, drag and translation.
// Each operation takes the store's mutex for its whole run.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "history/rich_text_payload.h"
#include "storage/clipboard_repository.h"

namespace marlovent::history {

struct ClipboardPayload {
  struct Text {
    std::string text;
  };
  struct RichText {
    RichTextPayload payload;
  };
  struct Image {
    std::optional<std::filesystem::path> path;  // none: no managed file name
  };
  struct Files {
    std::vector<std::filesystem::path> paths;
  };
  struct NotFound {};

  std::variant<Text, RichText, Image, Files, NotFound> value;
};

storage::RepositoryResult<ClipboardPayload> read_paste_payload(storage::ClipboardRepository& repository,
                                                               std::int64_t id);
// The item copied last (by its last copy time), the one the history shows
// first; none in an empty history.
storage::RepositoryResult<std::optional<std::int64_t>> read_newest_item_id(storage::ClipboardRepository& repository);
// The text of a text or rich-text item; none otherwise.
storage::RepositoryResult<std::optional<std::string>> read_item_text_content(storage::ClipboardRepository& repository,
                                                                             std::int64_t id);
// The paths of a file-list item (existence refreshed); none otherwise.
storage::RepositoryResult<std::optional<std::vector<std::filesystem::path>>> read_file_item_paths(
    storage::ClipboardRepository& repository, std::int64_t id);

}  // namespace marlovent::history
