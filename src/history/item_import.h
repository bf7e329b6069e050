#pragma once

// The rows a bulk import writes into the history: items that keep the times
// and pin they were exported with, their rich-text parts, and a pin taken
// over by an item already stored. The statements are prepared once for a
// connection and reused for every item; the caller holds the store's mutex
// and the transaction the rows go in with, and drops the statements before
// that transaction ends.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/rich_text_payload.h"
#include "storage/clipboard_repository.h"

namespace marlovent::history {

// The times of an item as its backup holds them, already in the store's form.
struct ImportedItemTimes {
  std::string_view created_at;
  std::string_view last_copied_at;
  const std::optional<std::string>& pinned_at;
};

struct ImportedImageRow {
  std::string_view content_hash;
  std::string_view file_name;
  std::string_view mime;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t byte_size = 0;
};

// Whether an item of a content hash is stored, and its pin when it is.
struct StoredPin {
  bool stored = false;
  std::optional<std::string> pinned_at;
};

class ItemImportStatements {
 public:
  explicit ItemImportStatements(storage::Connection& connection) : connection_(connection) {}

  storage::SqliteResult<StoredPin> stored_pin(std::string_view content_hash);
  // Pins every item of the hash at `pinned_at`.
  storage::SqliteResult<void> take_pin(std::string_view content_hash, std::string_view pinned_at);
  // A text, rich-text or file-list row; its id.
  storage::SqliteResult<std::int64_t> insert_item(std::string_view content, std::string_view content_hash,
                                                  std::string_view kind, const ImportedItemTimes& times);
  storage::SqliteResult<std::int64_t> insert_image(const ImportedImageRow& image, const ImportedItemTimes& times);
  storage::SqliteResult<void> insert_rich_text(std::int64_t item_id, const RichTextPayload& payload);

 private:
  enum Which : std::size_t { find_pin, pin, item, image, rich, count };
  storage::SqliteResult<storage::Statement*> prepared(Which which);

  storage::Connection& connection_;
  std::array<std::optional<storage::Statement>, count> statements_;
};

// The item table's own indexes, set aside while an import adds many rows
// relative to those stored: each row then writes the table and its unique
// content hash only, and every index is built once, in order, at the end.
// The indexes' statistics go back as they were, so the planner sees what an
// import row by row would have left it.
struct HeldItemIndexes {
  std::vector<std::string> create_sql;  // as the schema stored them
  std::vector<std::array<std::string, 3>> statistics;  // sqlite_stat1 rows
};

// Both only inside a transaction, which then holds the drop and the rebuild
// together: outside one, another writer would see a table without indexes.
storage::SqliteResult<HeldItemIndexes> hold_item_indexes(storage::Connection& connection);
storage::SqliteResult<void> rebuild_item_indexes(storage::Connection& connection, const HeldItemIndexes& held);

}  // namespace marlovent::history
