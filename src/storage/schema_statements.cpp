/*
 * Holds the SQL that creates the clipboard database and brings an older one up to the same shape,
 * and hands it out as text; nothing here runs a statement. Four tables are described twice: their
 * CREATE text gives a new database all columns at once, while a column list carries the later ones
 * to an existing table, which IF NOT EXISTS leaves as it is. A column added to one of them
 * therefore belongs in both places. An index that names a listed column has to run after that
 * list's steps, which is why three indexes have functions of their own.
 */
#include "storage/schema_statements.h"

#include <array>
#include <string>

namespace marlovent::storage {
namespace {

// On an older database the first CREATE does nothing, even if the table there has fewer columns,
// so the index in this batch names only last_copied_at, which is not among the columns added
// later. An index on pinned_at or item_kind would fail here with an unknown column and has to wait
// for the main batch. The UNIQUE content_hash allows one row per hash, and AUTOINCREMENT keeps the
// id of a deleted row from being given to a new one.
constexpr std::string_view kBaseSchema = R"sql(
CREATE TABLE IF NOT EXISTS clipboard_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  content TEXT NOT NULL,
  content_hash TEXT NOT NULL UNIQUE,
  item_kind TEXT NOT NULL DEFAULT 'text',
  image_file_name TEXT,
  image_mime TEXT,
  image_width INTEGER,
  image_height INTEGER,
  image_byte_size INTEGER,
  source_app_key TEXT,
  source_app_label TEXT,
  source_app_private INTEGER NOT NULL DEFAULT 0,
  ocr_text TEXT,
  ocr_status TEXT,
  ocr_error TEXT,
  ocr_updated_at TEXT,
  created_at TEXT NOT NULL,
  last_copied_at TEXT NOT NULL,
  pinned_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_clipboard_items_last_copied_at
  ON clipboard_items(last_copied_at DESC);
CREATE TABLE IF NOT EXISTS app_settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
)sql";

// These are 14 of the table's 19 columns; id, content, content_hash, created_at and last_copied_at
// are expected in every existing table. SQLite adds a NOT NULL column only with a default that is
// not null, and adds no UNIQUE or PRIMARY KEY column this way. Rows already stored take the
// default, so an old row becomes item_kind 'text' with source_app_private 0, and its pinned_at is
// NULL. NULL sorts below any text in SQLite, so under pinned_at DESC such a row comes after the
// pinned ones.
constexpr std::array<std::string_view, 14> kClipboardItemColumns = {
    "item_kind TEXT NOT NULL DEFAULT 'text'",
    "image_file_name TEXT",
    "image_mime TEXT",
    "image_width INTEGER",
    "image_height INTEGER",
    "image_byte_size INTEGER",
    "source_app_key TEXT",
    "source_app_label TEXT",
    "source_app_private INTEGER NOT NULL DEFAULT 0",
    "pinned_at TEXT",
    "ocr_text TEXT",
    "ocr_status TEXT",
    "ocr_error TEXT",
    "ocr_updated_at TEXT",
};

// Kept apart from the main batch because it is handed out both alone and as the middle of that
// batch, and both must create the same table. The key is the pair of source_type and item_id, so
// the same item_id may appear once under each source_type. No foreign key ties item_id to another
// table, so no cascade removes rows from here.
constexpr std::string_view kImageSearchIndexTable = R"sql(
CREATE TABLE IF NOT EXISTS image_search_index (
  source_type TEXT NOT NULL,
  item_id INTEGER NOT NULL,
  ocr_text TEXT,
  manual_title TEXT,
  manual_note TEXT,
  manual_tags_json TEXT NOT NULL DEFAULT '[]',
  ai_title TEXT,
  ai_summary TEXT,
  ai_tags_json TEXT NOT NULL DEFAULT '[]',
  source_app_label TEXT,
  source_window_title TEXT,
  status TEXT NOT NULL DEFAULT 'none',
  error TEXT,
  indexed_at TEXT,
  updated_at TEXT NOT NULL,
  model_version TEXT,
  PRIMARY KEY (source_type, item_id)
);
)sql";

// The main batch runs head, the image_search_index table, then tail.
constexpr std::string_view kMainSchemaHead = R"sql(
CREATE INDEX IF NOT EXISTS idx_clipboard_items_pinned_at
  ON clipboard_items(pinned_at DESC);
CREATE INDEX IF NOT EXISTS idx_clipboard_items_display_order
  ON clipboard_items(pinned_at DESC, last_copied_at DESC, id DESC);
CREATE INDEX IF NOT EXISTS idx_clipboard_items_text_display_order
  ON clipboard_items(pinned_at DESC, last_copied_at DESC, id DESC)
  WHERE item_kind = 'text';
CREATE INDEX IF NOT EXISTS idx_clipboard_items_textual_display_order
  ON clipboard_items(pinned_at DESC, last_copied_at DESC, id DESC)
  WHERE item_kind IN ('text', 'rich_text');
CREATE INDEX IF NOT EXISTS idx_clipboard_items_kind_order
  ON clipboard_items(item_kind, pinned_at DESC, last_copied_at DESC, id DESC);
CREATE INDEX IF NOT EXISTS idx_clipboard_items_source_app_order
  ON clipboard_items(source_app_key, pinned_at DESC, last_copied_at DESC, id DESC);
CREATE INDEX IF NOT EXISTS idx_clipboard_items_pinned_order
  ON clipboard_items(pinned_at DESC, last_copied_at DESC, id DESC)
  WHERE pinned_at IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_clipboard_items_last_copied_order
  ON clipboard_items(last_copied_at DESC, id DESC);
CREATE INDEX IF NOT EXISTS idx_clipboard_items_source_app_label
  ON clipboard_items(source_app_label);

CREATE TABLE IF NOT EXISTS clipboard_usage_stats (
  item_id INTEGER PRIMARY KEY,
  paste_count INTEGER NOT NULL DEFAULT 0,
  copy_count INTEGER NOT NULL DEFAULT 0,
  drag_paste_count INTEGER NOT NULL DEFAULT 0,
  last_used_at TEXT,
  used_date_count INTEGER NOT NULL DEFAULT 0,
  last_used_date TEXT,
  pin_suggestion_dismissed_at TEXT,
  FOREIGN KEY (item_id) REFERENCES clipboard_items(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_clipboard_usage_stats_candidates
  ON clipboard_usage_stats(last_used_at DESC, used_date_count DESC);

CREATE TABLE IF NOT EXISTS dismissed_snippet_suggestions (
  history_item_id INTEGER PRIMARY KEY,
  content_hash TEXT NOT NULL,
  dismissed_at TEXT NOT NULL,
  FOREIGN KEY (history_item_id) REFERENCES clipboard_items(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_dismissed_snippet_suggestions_dismissed_at
  ON dismissed_snippet_suggestions(dismissed_at DESC);

CREATE TABLE IF NOT EXISTS clipboard_file_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  clipboard_item_id INTEGER NOT NULL,
  file_path TEXT NOT NULL,
  file_name TEXT NOT NULL,
  extension TEXT,
  is_directory INTEGER NOT NULL,
  size_bytes INTEGER,
  exists_at_last_check INTEGER,
  position INTEGER NOT NULL,
  UNIQUE (clipboard_item_id, position),
  FOREIGN KEY (clipboard_item_id) REFERENCES clipboard_items(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_clipboard_file_items_clipboard_item_id
  ON clipboard_file_items(clipboard_item_id, position);

CREATE TABLE IF NOT EXISTS clipboard_rich_text_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  clipboard_item_id INTEGER NOT NULL UNIQUE,
  plain_text TEXT NOT NULL,
  html_format TEXT,
  rtf_content TEXT,
  html_byte_size INTEGER NOT NULL DEFAULT 0,
  rtf_byte_size INTEGER NOT NULL DEFAULT 0,
  FOREIGN KEY (clipboard_item_id) REFERENCES clipboard_items(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_clipboard_rich_text_items_clipboard_item_id
  ON clipboard_rich_text_items(clipboard_item_id);

CREATE TABLE IF NOT EXISTS local_ai_analysis_cache (
  item_id INTEGER NOT NULL,
  content_hash TEXT NOT NULL,
  model_version TEXT NOT NULL,
  status TEXT NOT NULL,
  label TEXT,
  summary TEXT,
  keywords_json TEXT NOT NULL DEFAULT '[]',
  error_message TEXT,
  completed_at TEXT,
  search_text TEXT,
  reason TEXT,
  confidence REAL,
  indexable INTEGER NOT NULL DEFAULT 1,
  prompt_version TEXT,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (item_id, content_hash, model_version),
  FOREIGN KEY (item_id) REFERENCES clipboard_items(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_local_ai_analysis_cache_item
  ON local_ai_analysis_cache(item_id, updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_local_ai_analysis_cache_item_hash_status_updated
  ON local_ai_analysis_cache(item_id, content_hash, status, updated_at DESC);

CREATE TABLE IF NOT EXISTS semantic_search_embeddings (
  item_id INTEGER NOT NULL,
  content_hash TEXT NOT NULL,
  embedding_model_version TEXT NOT NULL,
  chunk_index INTEGER NOT NULL DEFAULT 0,
  source_text_hash TEXT NOT NULL,
  search_text TEXT NOT NULL,
  embedding_blob BLOB NOT NULL,
  dimensions INTEGER NOT NULL,
  norm REAL NOT NULL,
  status TEXT NOT NULL,
  error_message TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (item_id, content_hash, embedding_model_version, chunk_index),
  FOREIGN KEY (item_id) REFERENCES clipboard_items(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_semantic_search_embeddings_item
  ON semantic_search_embeddings(item_id, embedding_model_version);
CREATE INDEX IF NOT EXISTS idx_semantic_search_embeddings_status
  ON semantic_search_embeddings(status, updated_at DESC);

CREATE TABLE IF NOT EXISTS local_ai_user_overrides (
  item_id INTEGER PRIMARY KEY,
  user_label TEXT,
  user_keywords_json TEXT,
  exclude_from_ai INTEGER NOT NULL DEFAULT 0,
  exclude_from_semantic_search INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL,
  FOREIGN KEY (item_id) REFERENCES clipboard_items(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_local_ai_user_overrides_exclusions
  ON local_ai_user_overrides(exclude_from_ai, exclude_from_semantic_search, updated_at DESC);
)sql";

// The UNIQUE pairs set how far a duplicate reaches: one content_hash may stand in two boards or
// two snapshot groups, but only once within each. Deleting a board removes its items and, through
// them, their file rows, as long as foreign keys are switched on for the connection, which SQLite
// decides per connection. A snippet's source_history_item_id has no foreign key, so the snippet
// stays when the history item is deleted. The display indexes end in id DESC to give rows with
// equal times a fixed order.
constexpr std::string_view kMainSchemaTail = R"sql(
CREATE TABLE IF NOT EXISTS snippets (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  title TEXT NOT NULL,
  content TEXT NOT NULL,
  content_hash TEXT NOT NULL UNIQUE,
  trigger TEXT,
  trigger_normalized TEXT,
  trigger_kind TEXT NOT NULL DEFAULT 'text_expansion',
  enabled INTEGER NOT NULL DEFAULT 1,
  category TEXT,
  variables_json TEXT NOT NULL DEFAULT '[]',
  source_history_item_id INTEGER,
  source_content_hash TEXT,
  ai_generated INTEGER NOT NULL DEFAULT 0,
  trigger_auto_generated INTEGER NOT NULL DEFAULT 1,
  description TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  last_used_at TEXT,
  use_count INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_snippets_display_order
  ON snippets(last_used_at DESC, updated_at DESC, id DESC);

CREATE TABLE IF NOT EXISTS work_snapshot_groups (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  app_key TEXT,
  app_name TEXT,
  window_title TEXT,
  field_hint TEXT,
  first_seen_at TEXT NOT NULL,
  last_seen_at TEXT NOT NULL,
  latest_content_hash TEXT,
  latest_content_length INTEGER NOT NULL DEFAULT 0,
  latest_capture_reason TEXT NOT NULL DEFAULT 'interval',
  is_likely_lost INTEGER NOT NULL DEFAULT 0,
  is_pinned INTEGER NOT NULL DEFAULT 0,
  excluded INTEGER NOT NULL DEFAULT 0,
  ai_content_hash TEXT,
  ai_category TEXT,
  ai_summary TEXT,
  ai_keywords_json TEXT NOT NULL DEFAULT '[]',
  ai_status TEXT,
  ai_updated_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_work_snapshot_groups_recent
  ON work_snapshot_groups(excluded, is_pinned DESC, last_seen_at DESC, id DESC);
CREATE INDEX IF NOT EXISTS idx_work_snapshot_groups_likely_lost
  ON work_snapshot_groups(is_likely_lost, excluded, is_pinned DESC, last_seen_at DESC, id DESC);
CREATE INDEX IF NOT EXISTS idx_work_snapshot_groups_identity
  ON work_snapshot_groups(app_key, app_name, window_title, field_hint);

CREATE TABLE IF NOT EXISTS work_snapshot_versions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  group_id INTEGER NOT NULL,
  content TEXT NOT NULL,
  content_hash TEXT NOT NULL,
  content_length INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  capture_reason TEXT NOT NULL,
  sensitive_score INTEGER NOT NULL DEFAULT 0,
  UNIQUE (group_id, content_hash),
  FOREIGN KEY (group_id) REFERENCES work_snapshot_groups(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_work_snapshot_versions_group_created
  ON work_snapshot_versions(group_id, created_at DESC, id DESC);

CREATE TABLE IF NOT EXISTS collection_boards (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE,
  sort_order INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_collection_boards_sort_order
  ON collection_boards(sort_order ASC, id ASC);

CREATE TABLE IF NOT EXISTS collection_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  board_id INTEGER NOT NULL,
  title TEXT NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  tags_json TEXT NOT NULL DEFAULT '[]',
  item_kind TEXT NOT NULL,
  content TEXT NOT NULL,
  content_hash TEXT NOT NULL,
  image_file_name TEXT,
  image_mime TEXT,
  image_width INTEGER,
  image_height INTEGER,
  image_byte_size INTEGER,
  rich_text_html_format TEXT,
  rich_text_rtf_content TEXT,
  rich_text_html_byte_size INTEGER NOT NULL DEFAULT 0,
  rich_text_rtf_byte_size INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  last_used_at TEXT,
  use_count INTEGER NOT NULL DEFAULT 0,
  UNIQUE (board_id, content_hash),
  FOREIGN KEY (board_id) REFERENCES collection_boards(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_collection_items_board_display
  ON collection_items(board_id, last_used_at DESC, updated_at DESC, id DESC);

CREATE TABLE IF NOT EXISTS collection_file_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  collection_item_id INTEGER NOT NULL,
  file_path TEXT NOT NULL,
  file_name TEXT NOT NULL,
  extension TEXT,
  is_directory INTEGER NOT NULL,
  size_bytes INTEGER,
  exists_at_last_check INTEGER,
  position INTEGER NOT NULL,
  UNIQUE (collection_item_id, position),
  FOREIGN KEY (collection_item_id) REFERENCES collection_items(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_collection_file_items_item_id
  ON collection_file_items(collection_item_id, position);
)sql";

// The definitions match those in the CREATE text, so an added column behaves as in a new table.
// Existing groups get 'interval' as their latest_capture_reason and '[]', an empty JSON array, as
// their keywords, while the other five columns read NULL. The array size has to follow the list: a
// missing entry would leave an empty definition at the end, and one too many does not compile.
constexpr std::array<std::string_view, 7> kWorkSnapshotGroupColumns = {
    "latest_capture_reason TEXT NOT NULL DEFAULT 'interval'",
    "ai_content_hash TEXT",
    "ai_category TEXT",
    "ai_summary TEXT",
    "ai_keywords_json TEXT NOT NULL DEFAULT '[]'",
    "ai_status TEXT",
    "ai_updated_at TEXT",
};

// The five columns not listed, the three of the primary key with status and updated_at, are the
// ones the main batch's indexes on this table use, so those indexes can be created before these
// steps run. The default of 1 for indexable makes analyses cached before the column existed count
// as indexable. A missing confidence stays NULL, which is distinct from a confidence of 0.
constexpr std::array<std::string_view, 10> kLocalAiAnalysisColumns = {
    "label TEXT",
    "summary TEXT",
    "keywords_json TEXT NOT NULL DEFAULT '[]'",
    "error_message TEXT",
    "completed_at TEXT",
    "search_text TEXT",
    "reason TEXT",
    "confidence REAL",
    "indexable INTEGER NOT NULL DEFAULT 1",
    "prompt_version TEXT",
};

// Here updated_at needs a default, which the CREATE text does not give it, because SQLite refuses
// to add a NOT NULL column without one. Rows from before the column get the 1970 time and so sort
// as the oldest under updated_at DESC. An insert that leaves updated_at out fails on a table made
// by the CREATE text but stores 1970 on one that got the column here, so writers must always set
// it.
constexpr std::array<std::string_view, 9> kImageSearchIndexColumns = {
    "manual_tags_json TEXT NOT NULL DEFAULT '[]'",
    "ai_tags_json TEXT NOT NULL DEFAULT '[]'",
    "source_app_label TEXT",
    "source_window_title TEXT",
    "status TEXT NOT NULL DEFAULT 'none'",
    "error TEXT",
    "indexed_at TEXT",
    "updated_at TEXT NOT NULL DEFAULT '1970-01-01T00:00:00Z'",
    "model_version TEXT",
};

}  // namespace

// The text holds three statements, so it has to go through a call that runs a whole batch;
// preparing it as one statement would compile just the first. The view points at a constant and
// stays valid for the life of the program.
std::string_view base_schema_sql() { return kBaseSchema; }

// The definitions do not name their table, so the caller has to pair each list with the right one.
// The first word of a definition is the column's name, which is what can be compared with the
// columns a table already has. The spans refer to constants and never dangle.
std::span<const std::string_view> clipboard_item_column_definitions() { return kClipboardItemColumns; }
std::span<const std::string_view> work_snapshot_group_column_definitions() { return kWorkSnapshotGroupColumns; }
std::span<const std::string_view> local_ai_analysis_column_definitions() { return kLocalAiAnalysisColumns; }
std::span<const std::string_view> image_search_index_column_definitions() { return kImageSearchIndexColumns; }

// Returns an owned string because the batch is joined from three parts at each call; a view of the
// result must not outlive it.
std::string main_schema_sql() {
  std::string text(kMainSchemaHead);
  // The parts need no separator, since each one ends its last statement with a semicolon and a
  // line break. The image_search_index table creates no index in this batch, so its place between
  // the two parts matters to no other statement.
  text += kImageSearchIndexTable;
  text += kMainSchemaTail;
  return text;
}

// Has to run after the work_snapshot_groups column steps: ai_status is one of the columns they
// add, and on an older table without it the statement fails. For a given excluded and ai_status
// the index yields groups by latest last_seen_at, with id settling ties, so such a query needs no
// sort.
std::string_view work_snapshot_groups_ai_status_index_sql() {
  // The two literals are joined as they stand, so the space before the first closing quote is what
  // separates the index name from ON.
  return "CREATE INDEX IF NOT EXISTS idx_work_snapshot_groups_ai_status "
         "ON work_snapshot_groups(excluded, ai_status, last_seen_at DESC, id DESC);";
}

// Depends on the indexable column, which an older local_ai_analysis_cache gets only from its
// column steps, so it runs after them. With indexable and status fixed, entries come newest first
// by updated_at.
std::string_view local_ai_analysis_indexable_index_sql() {
  return "CREATE INDEX IF NOT EXISTS idx_local_ai_analysis_cache_indexable "
         "ON local_ai_analysis_cache(indexable, status, updated_at DESC);";
}

// The same text as inside the main batch. Running both is harmless, as the second finds the table
// there, and this one allows the table to be created without the rest of the schema.
std::string_view image_search_index_table_sql() { return kImageSearchIndexTable; }

// Both status and updated_at are added columns. source_type leads the index, so it serves a query
// that fixes the source type, with or without a status, but not one that filters by status alone.
std::string_view image_search_index_status_index_sql() {
  return "CREATE INDEX IF NOT EXISTS idx_image_search_index_status "
         "ON image_search_index(source_type, status, updated_at DESC);";
}

}  // namespace marlovent::storage
