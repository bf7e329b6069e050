#pragma once

// items.json read an element at a time as its entry is read, so that an
// import holds one item and a piece of the text, never the whole list: the
// text and the records of 300,000 texts took over 400 MB together. What it
// accepts and refuses is exactly what read_items_json does with the whole
// text, item for item; a refused text is a Json error, found where it first
// goes wrong or at the end.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "backup/backup_error.h"
#include "backup/backup_records.h"

namespace marlovent::backup {

// Fills at most `room` bytes at `into`: how many, 0 at the end of the text.
using TextSource = std::function<BackupResult<std::size_t>(char* into, std::size_t room)>;

class ItemsJsonStream {
 public:
  explicit ItemsJsonStream(TextSource source) : source_(std::move(source)) {}

  // The next item, none after the last. An error of the source is passed
  // on as it comes; after a Json fault the rest of the text is still read,
  // so that an error of the source behind it (a cut-off entry, a bad CRC)
  // is the one answered, as when the whole text is read first. After an
  // error or the end, every call answers the same.
  BackupResult<std::optional<HistoryBackupItem>> next();

 private:
  enum class Stage { start, first, rest, done };

  // The next piece of the text into piece_: how many bytes, 0 at its end.
  BackupResult<std::size_t> read_piece();
  // More of the text at the buffer's end: false when there is no more.
  BackupResult<bool> more();
  // The next byte that is not JSON white space, left in place; none at the end.
  BackupResult<std::optional<char>> next_token();
  // From at_ (an element's opening brace) to one past its closing bracket.
  BackupResult<std::size_t> element_end();
  // The list's end: only white space may follow.
  BackupResult<void> only_space_left();
  // A Json fault, or the source's error when reading on meets one.
  HistoryBackupError refused(std::string_view why);
  HistoryBackupError refused(HistoryBackupError why);
  BackupResult<std::optional<HistoryBackupItem>> fail(HistoryBackupError error);

  TextSource source_;
  std::unique_ptr<char[]> piece_;
  std::string buffer_;
  std::size_t at_ = 0;
  bool source_ended_ = false;
  Stage stage_ = Stage::start;
  std::optional<HistoryBackupError> failure_;
};

}  // namespace marlovent::backup
