#pragma once

// The records of the backup archive: the manifest, the entries of
// items.json and their file items, and their pretty JSON texts. items.json
// keeps snake_case keys (older backups are read by the same rules), the
// manifest camelCase.

#include <cstdint>
#include <functional>
#include "core/expected.h"
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup_error.h"
#include "core/json.h"
#include "history/item_records.h"

namespace marlovent::backup {

enum class HistoryBackupScope { all, text, image };

// "all", "text", "image".
std::string_view history_backup_scope_text(HistoryBackupScope scope);
// Exactly one of the three texts, byte for byte; none otherwise.
std::optional<HistoryBackupScope> parse_history_backup_scope(std::string_view text);

enum class HistoryBackupKind { retention_prune };

// "retention-prune".
std::string_view history_backup_kind_text(HistoryBackupKind kind);

// One file or folder of a file-list entry, copied from the stored file row.
struct HistoryBackupFileItem {
  std::string file_path;
  std::string file_name;
  std::optional<std::string> extension;
  bool is_directory = false;
  std::optional<std::int64_t> size_bytes;
  std::optional<bool> exists_at_last_check;
  std::int64_t position = 0;
};

// One element of items.json. The four rich-text members are set only for
// rich-text items (the two sizes always, the parts when present).
struct HistoryBackupItem {
  history::ClipboardItemKind item_kind = history::ClipboardItemKind::text;
  std::string content;
  std::string content_hash;
  std::string created_at;
  std::string last_copied_at;
  std::optional<std::string> pinned_at;
  std::optional<std::string> image_file_name;
  std::optional<std::string> image_mime;
  std::optional<std::int64_t> image_width;
  std::optional<std::int64_t> image_height;
  std::optional<std::int64_t> image_byte_size;
  std::vector<HistoryBackupFileItem> file_items;
  std::optional<std::string> html_format;
  std::optional<std::string> rtf_content;
  std::optional<std::int64_t> html_byte_size;
  std::optional<std::int64_t> rtf_byte_size;
};

// manifest.json. Optional members without a value are left out.
struct HistoryBackupManifest {
  std::string app;
  std::uint32_t format_version = 0;
  std::string exported_at;
  HistoryBackupScope scope = HistoryBackupScope::all;
  std::optional<HistoryBackupKind> backup_kind;
  std::optional<std::string> old_limit;
  std::optional<std::string> new_limit;
  std::uint64_t item_count = 0;
  std::uint64_t text_count = 0;
  std::uint64_t rich_text_count = 0;
  std::uint64_t image_count = 0;
  std::uint64_t file_count = 0;
};

core::Json to_json_value(const HistoryBackupFileItem& item);
core::Json to_json_value(const HistoryBackupItem& item);
core::Json to_json_value(const HistoryBackupManifest& manifest);

// Pretty JSON with two-space indentation, UTF-8 kept as is, no final line
// feed. Text that is not valid UTF-8 is a Json error rather than a silently
// altered entry, whose content hash would no longer match on import.
BackupResult<std::string> pretty_backup_json(const core::Json& value);
BackupResult<std::string> write_manifest_json(const HistoryBackupManifest& manifest);
BackupResult<std::string> write_items_json(const std::vector<HistoryBackupItem>& items);

// A long text in pieces of about a mebibyte, so that growing it never
// copies what is already written into a buffer twice its size.
using TextChunks = std::vector<std::string>;

// Takes a long text in order, a piece at a time.
using TextSink = std::function<BackupResult<void>(std::string_view)>;

// items.json written an item at a time into a sink, in pieces of about a
// mebibyte: the same text write_items_json gives for the items added,
// without holding the items or the whole text. An item that is refused
// (text that is not UTF-8) leaves nothing of itself in the text.
class ItemsJsonWriter {
 public:
  explicit ItemsJsonWriter(TextSink sink) : sink_(std::move(sink)) {}
  BackupResult<void> add(const HistoryBackupItem& item);
  std::uint64_t count() const { return count_; }
  // The closing bracket, and whatever is still held, into the sink.
  BackupResult<void> finish();

 private:
  TextSink sink_;
  std::string buffer_;
  std::uint64_t count_ = 0;
};

}  // namespace marlovent::backup

namespace marlovent::backup {

// Records read from a backup keep their members in a sorted map: readers
// only look keys up, and a document may hold any number of them.
using ReadJson = nlohmann::json;

// Reading rules of the records: exact keys, unknown keys skipped, a key
// twice in one object, nesting deeper than core::kMaxJsonDepth, a missing
// required key, a mistyped value, a number with a fraction or exponent or
// out of its range and an unknown enumeration text all make the whole
// document unreadable (Json).
BackupResult<ReadJson> parse_backup_json(std::string_view text);
BackupResult<HistoryBackupManifest> read_manifest_json(std::string_view text);
BackupResult<std::vector<HistoryBackupItem>> read_items_json(std::string_view text, std::uint64_t expected_items = 0);
// One element of items.json, the object alone, by the same rules.
BackupResult<HistoryBackupItem> read_item_json(std::string_view text);
// The same list through a tree of each element: read_items_json's answer
// whenever the direct reader leaves a text to it.
BackupResult<std::vector<HistoryBackupItem>> read_items_json_tree(std::string_view text,
                                                                  std::uint64_t expected_items = 0);

}  // namespace marlovent::backup
