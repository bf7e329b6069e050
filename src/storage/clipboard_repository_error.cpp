/*
 * Turns a store error into text at two levels of detail. The display text is looked up from the
 * kind alone, while the debug form joins the kind's name to whatever the stored cause says about
 * itself. Both lookups return views of string literals, so the text outlives the error.
 */
#include "storage/clipboard_repository_error.h"

#include <fmt/format.h>

namespace marlovent::storage {

std::string_view kind_name(ClipboardRepositoryError::Kind kind) {
  using Kind = ClipboardRepositoryError::Kind;
  // With no default label, a compiler that checks enum switches can report a kind added without a
  // name; the return below serves only values outside the enumeration.
  switch (kind) {
    case Kind::Database: return "Database";
    case Kind::Io: return "Io";
    case Kind::Image: return "Image";
    case Kind::Json: return "Json";
    case Kind::NotFound: return "NotFound";
    case Kind::DuplicateSnippetTrigger: return "DuplicateSnippetTrigger";
    case Kind::InvalidSnippetTrigger: return "InvalidSnippetTrigger";
    case Kind::InvalidWorkSnapshot: return "InvalidWorkSnapshot";
    case Kind::Lock: return "Lock";
  }
  return "Unknown";
}

std::string_view display_text(ClipboardRepositoryError::Kind kind) {
  using Kind = ClipboardRepositoryError::Kind;
  switch (kind) {
    case Kind::Database: return "database error";
    case Kind::Io: return "file system error";
    case Kind::Image: return "image error";
    case Kind::Json: return "json error";
    case Kind::NotFound: return "clipboard item was not found";
    case Kind::DuplicateSnippetTrigger: return "snippet trigger is already in use";
    case Kind::InvalidSnippetTrigger: return "snippet trigger is invalid";
    case Kind::InvalidWorkSnapshot: return "work snapshot is invalid";
    case Kind::Lock: return "database lock was poisoned";
  }
  return "unknown error";
}

std::string_view ClipboardRepositoryError::message() const { return display_text(kind_); }

// The alternative held in `cause_` picks the overload, not the kind, so a new alternative needs
// its own here.
std::optional<std::string> ClipboardRepositoryError::source() const {
  struct Describe {
    std::optional<std::string> operator()(std::monostate) const { return std::nullopt; }
    std::optional<std::string> operator()(const SqliteError& error) const { return error.describe(); }
    std::optional<std::string> operator()(const std::error_code& error) const {
      // On Linux, ENOENT gives "No such file or directory (os error 2)".
      return fmt::format("{} (os error {})", error.message(), error.value());
    }
    std::optional<std::string> operator()(const std::string& text) const { return text; }
  };
  return std::visit(Describe{}, cause_);
}

std::string ClipboardRepositoryError::debug_string() const {
  const auto cause = source();
  // Only an absent cause drops the parentheses: a Json error holding empty text still prints
  // "Json()".
  if (!cause) return std::string(kind_name(kind_));
  return fmt::format("{}({})", kind_name(kind_), *cause);
}

}  // namespace marlovent::storage
