#include "backup/items_json_stream.h"

#include <cstring>

#include "core/json.h"
#include "core/json_scan.h"

namespace marlovent::backup {
namespace {

// What is read from the entry at a time.
constexpr std::size_t kPiece = std::size_t{256} << 10;

bool is_json_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

BackupResult<std::size_t> ItemsJsonStream::read_piece() {
  if (source_ended_) return 0;
  if (!piece_) piece_ = std::make_unique<char[]>(kPiece);
  auto got = source_(piece_.get(), kPiece);
  if (!got) return std::unexpected(std::move(got.error()));
  if (*got == 0) source_ended_ = true;
  return *got;
}

BackupResult<bool> ItemsJsonStream::more() {
  // What was taken already goes once it is most of the buffer, so the
  // buffer stays near the size of one element and a piece.
  if (at_ > 0 && at_ * 2 >= buffer_.size()) {
    buffer_.erase(0, at_);
    at_ = 0;
  }
  auto got = read_piece();
  if (!got) return std::unexpected(std::move(got.error()));
  buffer_.append(piece_.get(), *got);
  return *got > 0;
}

BackupResult<std::optional<char>> ItemsJsonStream::next_token() {
  for (;;) {
    while (at_ < buffer_.size() && is_json_space(buffer_[at_])) ++at_;
    if (at_ < buffer_.size()) return buffer_[at_];
    auto read = more();
    if (!read) return std::unexpected(std::move(read.error()));
    if (!*read) return std::optional<char>{};
  }
}

BackupResult<std::size_t> ItemsJsonStream::element_end() {
  // Depth is counted as the whole text's depth check counts it (the list
  // itself is the first level), strings stepped over with their escapes.
  std::size_t depth = 1;
  core::JsonBracketScan scan;
  std::size_t offset = 0;  // from at_, which a read may move
  for (;;) {
    const char* bytes = buffer_.data() + at_;
    const std::size_t size = buffer_.size() - at_;
    while (offset < size) {
      switch (scan.step(bytes[offset++])) {
        case core::JsonBracketScan::Step::Open:
          if (++depth > core::kMaxJsonDepth) return std::unexpected(refused("JSON nested too deeply"));
          break;
        case core::JsonBracketScan::Step::Close:
          if (--depth == 1) return at_ + offset;
          break;
        case core::JsonBracketScan::Step::Other: break;
      }
    }
    auto read = more();
    if (!read) return std::unexpected(std::move(read.error()));
    if (!*read) return std::unexpected(refused("items.json ends inside an item"));
  }
}

BackupResult<void> ItemsJsonStream::only_space_left() {
  auto token = next_token();
  if (!token) return std::unexpected(std::move(token.error()));
  if (*token) return std::unexpected(refused("text after the list"));
  return {};
}

HistoryBackupError ItemsJsonStream::refused(std::string_view why) { return refused(HistoryBackupError::json(std::string(why))); }

HistoryBackupError ItemsJsonStream::refused(HistoryBackupError why) {
  // The whole text is read before it is judged elsewhere, so a fault of
  // the entry itself further on decides over a fault of its JSON.
  buffer_.clear();
  at_ = 0;
  for (;;) {
    auto read = read_piece();
    if (!read) return std::move(read.error());
    if (*read == 0) break;
  }
  return why;
}

BackupResult<std::optional<HistoryBackupItem>> ItemsJsonStream::fail(HistoryBackupError error) {
  failure_ = error;
  stage_ = Stage::done;
  return std::unexpected(std::move(error));
}

BackupResult<std::optional<HistoryBackupItem>> ItemsJsonStream::next() {
  if (failure_) return std::unexpected(*failure_);
  if (stage_ == Stage::done) return std::optional<HistoryBackupItem>{};
  if (stage_ == Stage::start) {
    // A byte order mark is allowed before the text, as the whole text's
    // parser allows it.
    while (buffer_.size() < 3 && !source_ended_) {
      auto read = more();
      if (!read) return fail(std::move(read.error()));
    }
    if (buffer_.compare(0, 3, "\xEF\xBB\xBF") == 0) at_ = 3;
    auto token = next_token();
    if (!token) return fail(std::move(token.error()));
    if (*token != '[') return fail(refused("items.json is not a list of backup items"));
    ++at_;
    stage_ = Stage::first;
  }
  auto token = next_token();
  if (!token) return fail(std::move(token.error()));
  if (*token == ']' || (stage_ == Stage::rest && *token != ',')) {
    if (*token != ']') return fail(refused("items.json is not a list of backup items"));
    ++at_;
    if (auto rest = only_space_left(); !rest) return fail(std::move(rest.error()));
    stage_ = Stage::done;
    return std::optional<HistoryBackupItem>{};
  }
  if (stage_ == Stage::rest) {
    ++at_;  // the comma
    token = next_token();
    if (!token) return fail(std::move(token.error()));
  }
  if (*token != '{') return fail(refused("items.json is not a list of backup items"));
  stage_ = Stage::rest;
  auto end = element_end();
  if (!end) return fail(std::move(end.error()));
  auto item = read_item_json(std::string_view(buffer_).substr(at_, *end - at_));
  if (!item) return fail(refused(std::move(item.error())));
  at_ = *end;
  return std::optional<HistoryBackupItem>(std::move(*item));
}

}  // namespace marlovent::backup
