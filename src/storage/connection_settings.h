#pragma once

#include <string_view>

namespace marlovent::storage {

// How long a statement waits for another connection's lock, set on every
// connection as it opens (the pragmas below say the same).
inline constexpr int kLockWaitMs = 3000;

// The settings every connection to the database file runs first: the store's
// own, the settings store's and the full-text rebuild thread's. Foreign keys
// make the child tables follow their parents; WAL lets those connections read
// while one of them writes; a writer that meets another's lock waits 3 s.
// The wait for a lock comes first: setting the journal mode takes a lock
// too, and without the wait a second connection opening at the same moment
// (the full-text check or rebuild thread) fails it at once.
inline constexpr std::string_view kConnectionPragmas =
    "PRAGMA busy_timeout = 3000;\n"
    "PRAGMA foreign_keys = ON;\n"
    "PRAGMA journal_mode = WAL;\n"
    "PRAGMA synchronous = NORMAL;\n"
    "PRAGMA temp_store = MEMORY;\n";

// The same for a connection opened for reading only: the journal mode is
// the file's, and nothing is synchronised that is never written.
inline constexpr std::string_view kReadingConnectionPragmas =
    "PRAGMA busy_timeout = 3000;\n"
    "PRAGMA foreign_keys = ON;\n"
    "PRAGMA temp_store = MEMORY;\n";

}  // namespace marlovent::storage
