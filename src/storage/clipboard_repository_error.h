#pragma once

#include "core/expected.h"
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/poisonable_mutex.h"
#include "storage/sqlite.h"

namespace marlovent::storage {

// The error of every operation of the history store and of the subsystems
// that share its database. The display text is fixed per kind and never
// carries the cause: causes may hold paths or content, and the display text
// is what reaches the user interface and the logs.
class ClipboardRepositoryError {
 public:
  enum class Kind {
    Database,
    Io,
    Image,
    Json,
    NotFound,
    DuplicateSnippetTrigger,
    InvalidSnippetTrigger,
    InvalidWorkSnapshot,
    Lock,
  };

  static ClipboardRepositoryError database(SqliteError cause) {
    return ClipboardRepositoryError(Kind::Database, std::move(cause));
  }
  static ClipboardRepositoryError io(std::error_code cause) { return ClipboardRepositoryError(Kind::Io, cause); }
  static ClipboardRepositoryError image(std::string cause) {
    return ClipboardRepositoryError(Kind::Image, std::move(cause));
  }
  static ClipboardRepositoryError json(std::string cause) {
    return ClipboardRepositoryError(Kind::Json, std::move(cause));
  }
  static ClipboardRepositoryError not_found() { return ClipboardRepositoryError(Kind::NotFound); }
  static ClipboardRepositoryError duplicate_snippet_trigger() {
    return ClipboardRepositoryError(Kind::DuplicateSnippetTrigger);
  }
  static ClipboardRepositoryError invalid_snippet_trigger() {
    return ClipboardRepositoryError(Kind::InvalidSnippetTrigger);
  }
  static ClipboardRepositoryError invalid_work_snapshot() {
    return ClipboardRepositoryError(Kind::InvalidWorkSnapshot);
  }
  static ClipboardRepositoryError lock() { return ClipboardRepositoryError(Kind::Lock); }

  // Every SQLite failure is a Database error and a poisoned mutex is Lock,
  // so `std::unexpected(ClipboardRepositoryError(e))` works for both.
  ClipboardRepositoryError(SqliteError cause) : ClipboardRepositoryError(Kind::Database, std::move(cause)) {}
  ClipboardRepositoryError(core::LockPoisoned) : ClipboardRepositoryError(Kind::Lock) {}

  Kind kind() const { return kind_; }
  // The fixed display text of the kind, e.g. "database error".
  std::string_view message() const;
  // The wrapped cause in words for Database, Io, Image and Json; none for
  // the other kinds.
  std::optional<std::string> source() const;
  // "Database(SQLite error 26 (file is not a database))", "NotFound".
  std::string debug_string() const;

  const SqliteError* sqlite_error() const { return std::get_if<SqliteError>(&cause_); }
  const std::error_code* io_error() const { return std::get_if<std::error_code>(&cause_); }

 private:
  using Cause = std::variant<std::monostate, SqliteError, std::error_code, std::string>;
  explicit ClipboardRepositoryError(Kind kind, Cause cause = {}) : kind_(kind), cause_(std::move(cause)) {}

  Kind kind_;
  Cause cause_;
};

std::string_view kind_name(ClipboardRepositoryError::Kind kind);
std::string_view display_text(ClipboardRepositoryError::Kind kind);

template <class T>
using RepositoryResult = core::Expected<T, ClipboardRepositoryError>;

// `return database_failure(std::move(result.error()));` from any store operation.
inline std::unexpected<ClipboardRepositoryError> database_failure(SqliteError error) {
  return std::unexpected(ClipboardRepositoryError::database(std::move(error)));
}

// Lifts the result of a wrapper call into the store's error type.
template <class T>
RepositoryResult<T> from_sqlite(SqliteResult<T>&& result) {
  if (!result) return std::unexpected(ClipboardRepositoryError::database(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace marlovent::storage
