#pragma once

// The failure of every clipboard write and paste, and the two mappers that
// turn it into the fixed texts of the copy and paste features. The carried
// details (a store error, a decoder's or the clipboard's words) are for
// diagnostics only: no mapper lets them reach the user.

#include <optional>
#include <string>

#include "storage/clipboard_repository_error.h"

namespace marlovent::clipboard {

class ClipboardOutputError {
 public:
  enum class Kind {
    NotFound,
    Repository,
    ImageRead,
    ImageDecode,
    FilesMissing,
    FileListUnsupported,
    RichTextUnsupported,
    Clipboard,
    Window,
    KeystrokeFailed,
    TargetUnavailable,
  };

  static ClipboardOutputError not_found() { return ClipboardOutputError(Kind::NotFound); }
  static ClipboardOutputError repository(storage::ClipboardRepositoryError error) {
    ClipboardOutputError out(Kind::Repository);
    out.repository_.emplace(std::move(error));
    return out;
  }
  static ClipboardOutputError image_read() { return ClipboardOutputError(Kind::ImageRead); }
  static ClipboardOutputError image_decode(std::string detail) {
    return ClipboardOutputError(Kind::ImageDecode, std::move(detail));
  }
  static ClipboardOutputError files_missing() { return ClipboardOutputError(Kind::FilesMissing); }
  static ClipboardOutputError file_list_unsupported() { return ClipboardOutputError(Kind::FileListUnsupported); }
  static ClipboardOutputError rich_text_unsupported() { return ClipboardOutputError(Kind::RichTextUnsupported); }
  static ClipboardOutputError clipboard(std::string detail) {
    return ClipboardOutputError(Kind::Clipboard, std::move(detail));
  }
  static ClipboardOutputError window(std::string detail) { return ClipboardOutputError(Kind::Window, std::move(detail)); }
  static ClipboardOutputError keystroke_failed() { return ClipboardOutputError(Kind::KeystrokeFailed); }
  static ClipboardOutputError target_unavailable() { return ClipboardOutputError(Kind::TargetUnavailable); }

  Kind kind() const { return kind_; }
  // Repository only.
  const std::optional<storage::ClipboardRepositoryError>& repository_error() const { return repository_; }
  // ImageDecode, Clipboard and Window: the underlying words.
  const std::string& detail() const { return detail_; }

 private:
  explicit ClipboardOutputError(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::optional<storage::ClipboardRepositoryError> repository_;
  std::string detail_;
};

// The texts of a failed copy: a store error, also a store NotFound, gives
// the generic text; only the output's own NotFound says the item is gone.
std::string copy_error_message(const ClipboardOutputError& error);
// The texts of a failed paste, on the same rule.
std::string paste_error_message(const ClipboardOutputError& error);

}  // namespace marlovent::clipboard
