/*
 * Pins down what a repository error shows to a user and what it keeps for diagnosis. One table
 * lists the error kinds with their fixed display text, debug name and cause, and a single test
 * walks through it. A second test covers conversions from SQLite and lock errors, and the lifting
 * of a SQLite result into a repository result.
 */
#include "storage/clipboard_repository_error.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace marlovent::storage {
namespace {

using Kind = ClipboardRepositoryError::Kind;

// An empty cause means that the error must have no source at all, not merely an empty one.
struct ErrorCase {
  ClipboardRepositoryError error;
  Kind kind;
  std::string_view display;
  std::string_view debug_name;
  // Text that must reach the source and the debug form but never the display text.
  std::string cause;
};

// The wording of the file system error depends on the platform, so the expected cause is taken
// from the same error code instead of being written out.
std::vector<ErrorCase> all_kinds() {
  return {
      {ClipboardRepositoryError::database(SqliteError{SQLITE_NOTADB, "file is not a database"}), Kind::Database,
       "database error", "Database", "file is not a database"},
      {ClipboardRepositoryError::io(std::make_error_code(std::errc::not_a_directory)), Kind::Io,
       "file system error", "Io", std::make_error_code(std::errc::not_a_directory).message()},
      {ClipboardRepositoryError::image("png: bad crc in /home/someone/x.png"), Kind::Image, "image error", "Image",
       "bad crc in /home/someone/x.png"},
      {ClipboardRepositoryError::json("expected string at line 1"), Kind::Json, "json error", "Json",
       "expected string at line 1"},
      {ClipboardRepositoryError::not_found(), Kind::NotFound, "clipboard item was not found", "NotFound", ""},
      {ClipboardRepositoryError::duplicate_snippet_trigger(), Kind::DuplicateSnippetTrigger,
       "snippet trigger is already in use", "DuplicateSnippetTrigger", ""},
      {ClipboardRepositoryError::invalid_snippet_trigger(), Kind::InvalidSnippetTrigger, "snippet trigger is invalid",
       "InvalidSnippetTrigger", ""},
      {ClipboardRepositoryError::invalid_work_snapshot(), Kind::InvalidWorkSnapshot, "work snapshot is invalid",
       "InvalidWorkSnapshot", ""},
      {ClipboardRepositoryError::lock(), Kind::Lock, "database lock was poisoned", "Lock", ""},
  };
}

TEST(ClipboardRepositoryError, DisplayTextIsFixedAndTheCauseStaysInTheSource) {
  for (const ErrorCase& c : all_kinds()) {
    SCOPED_TRACE(c.debug_name);
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.message(), c.display);
    const std::string debug = c.error.debug_string();
    // rfind with position 0 can match at the start alone, so this tests that the debug text begins
    // with the name.
    EXPECT_EQ(debug.rfind(c.debug_name, 0), 0u) << debug;
    // Without a cause the debug form is exactly the name, with nothing after it.
    if (c.cause.empty()) {
      EXPECT_FALSE(c.error.source().has_value());
      EXPECT_EQ(debug, c.debug_name);
    } else {
      ASSERT_TRUE(c.error.source().has_value());
      // The source is searched, not compared, because the cause may be a part of it: the image
      // case leaves out the leading "png: ".
      EXPECT_NE(c.error.source()->find(c.cause), std::string::npos) << *c.error.source();
      EXPECT_NE(debug.find(c.cause), std::string::npos) << debug;
      EXPECT_EQ(std::string(c.error.message()).find(c.cause), std::string::npos);
    }
  }
}

TEST(ClipboardRepositoryError, ConversionsKeepTheWrappedError) {
  // Copy initialization compiles only while the conversion from SqliteError stays implicit.
  // LockPoisoned below relies on the same.
  const ClipboardRepositoryError from_sqlite_error = SqliteError{SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed"};
  ASSERT_EQ(from_sqlite_error.kind(), Kind::Database);
  ASSERT_NE(from_sqlite_error.sqlite_error(), nullptr);
  EXPECT_EQ(from_sqlite_error.sqlite_error()->code, SQLITE_CONSTRAINT_UNIQUE);
  // The accessor for the other wrapped type returns null, so callers can use the pointer to tell
  // which error is held.
  EXPECT_EQ(from_sqlite_error.io_error(), nullptr);

  const ClipboardRepositoryError from_lock = core::LockPoisoned{};
  EXPECT_EQ(from_lock.kind(), Kind::Lock);

  const auto io = ClipboardRepositoryError::io(std::make_error_code(std::errc::permission_denied));
  ASSERT_NE(io.io_error(), nullptr);
  EXPECT_EQ(*io.io_error(), std::errc::permission_denied);

  // A failed SQLite result keeps its code when lifted, here SQLITE_BUSY. A successful one passes
  // its value through unchanged, as the 7 below shows.
  const RepositoryResult<int> lifted =
      from_sqlite(SqliteResult<int>(std::unexpected(SqliteError{SQLITE_BUSY, "database is locked"})));
  ASSERT_FALSE(lifted.has_value());
  EXPECT_EQ(lifted.error().sqlite_error()->code, SQLITE_BUSY);
  EXPECT_EQ(*from_sqlite(SqliteResult<int>(7)), 7);
}

}  // namespace
}  // namespace marlovent::storage
