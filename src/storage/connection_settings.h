#pragma once

#include <string_view>

namespace marlovent::storage {

// The settings every connection to the database file runs first: the store's
// own, the settings store's and the full-text rebuild thread's. Foreign keys
// make the child tables follow their parents; WAL lets those connections read
// while one of them writes; a writer that meets another's lock waits 3 s.
inline constexpr std::string_view kConnectionPragmas =
    "PRAGMA foreign_keys = ON;\n"
    "PRAGMA journal_mode = WAL;\n"
    "PRAGMA synchronous = NORMAL;\n"
    "PRAGMA busy_timeout = 3000;\n"
    "PRAGMA temp_store = MEMORY;\n";

}  // namespace marlovent::storage
