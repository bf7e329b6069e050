#pragma once

// fts_text_holds(text, word): 1 when the full-text index would find `word`
// in `text`, 0 otherwise (also for a NULL text or word). The index's own
// trigram tokenizer folds both, so a row can be tested on its own text
// exactly as a MATCH of the quoted word would select it, without reading
// every hit the index holds for the word.

#include <sqlite3.h>

#include <string_view>

#include "storage/sqlite.h"

namespace marlovent::storage {

inline constexpr std::string_view FTS_TEXT_HOLDS = "fts_text_holds";

// Defines the function on `db`; fails when SQLite has no trigram tokenizer.
SqliteResult<void> define_fts_text_holds(sqlite3* db);

}  // namespace marlovent::storage
