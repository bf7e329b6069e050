#pragma once

// The validated parts of a rich-text item, and reading them back.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/clipboard_repository.h"

namespace marlovent::history {

inline constexpr std::size_t RICH_TEXT_PART_MAX_BYTES = 2'097'152;

// What the clipboard watcher read for one rich copy.
struct RichTextClipboardContent {
  std::string plain_text;
  std::optional<std::string> html;
  std::optional<std::string> rtf;
};

// Built for saving: a non-blank plain text of at most 50,000 characters and
// at least one part, each NUL-trimmed, non-empty and at most 2 MiB. Read
// back from the database: as stored, unchecked.
struct RichTextPayload {
  std::string plain_text;
  std::optional<std::string> html_format;
  std::optional<std::string> rtf_content;
  friend bool operator==(const RichTextPayload&, const RichTextPayload&) = default;
};

struct CheckedRichTextPart {
  enum class State { Absent, Present, TooLarge } state = State::Absent;
  std::string text;  // Present only
};

CheckedRichTextPart checked_rich_text_part(std::optional<std::string> part);
std::optional<RichTextPayload> build_rich_text_payload(RichTextClipboardContent content);

// "SELECT id FROM clipboard_items WHERE content_hash = ?1"; a missing row is
// a Database error too.
storage::RepositoryResult<std::int64_t> find_item_id_by_content_hash(storage::Connection& connection,
                                                                     std::string_view content_hash);

// The stored parts of an item (NULL parts absent); none without a rich row.
// Takes no lock: the caller holds it.
storage::RepositoryResult<std::optional<RichTextPayload>> read_rich_text_payload(storage::Connection& connection,
                                                                                std::int64_t item_id);

}  // namespace marlovent::history
