/*
 * Writes backup records as JSON text, by two routes. The manifest becomes a JSON tree that is
 * dumped with a strict UTF-8 check. Items for items.json skip the tree: ItemsJsonWriter appends
 * each one to a buffer, hands the buffer to its sink when it is large enough, and closes the array
 * in finish, which has to follow the last add. The to_json_value and append functions for items
 * describe the same members separately, so a change to one has to be made in the other.
 */
#include "backup/backup_records.h"

#include <charconv>
#include <cstring>

#include "core/utf8.h"

namespace marlovent::backup {

std::string_view history_backup_scope_text(HistoryBackupScope scope) {
  switch (scope) {
    case HistoryBackupScope::all: return "all";
    case HistoryBackupScope::text: return "text";
    case HistoryBackupScope::image: return "image";
  }
  // Reached just for a value outside the enumerators, which is written as the widest scope.
  return "all";
}

std::optional<HistoryBackupScope> parse_history_backup_scope(std::string_view text) {
  // Comparing with the written words keeps reading and writing in step. The match is exact, so
  // "Text" gives no scope, and a new scope has to join this list to be readable.
  for (const auto scope : {HistoryBackupScope::all, HistoryBackupScope::text, HistoryBackupScope::image}) {
    if (text == history_backup_scope_text(scope)) return scope;
  }
  return std::nullopt;
}

// The argument is ignored because one word serves for the type. The reader compares against this
// word too, so changing it makes manifests with the old word unreadable.
std::string_view history_backup_kind_text(HistoryBackupKind) { return "retention-prune"; }

namespace {

template <class T>
core::Json or_null(const std::optional<T>& value) {
  return value ? core::Json(*value) : core::Json(nullptr);
}

}  // namespace

core::Json to_json_value(const HistoryBackupFileItem& item) {
  core::Json out = core::Json::object();
  out["file_path"] = item.file_path;
  out["file_name"] = item.file_name;
  out["extension"] = or_null(item.extension);
  out["is_directory"] = item.is_directory;
  out["size_bytes"] = or_null(item.size_bytes);
  out["exists_at_last_check"] = or_null(item.exists_at_last_check);
  out["position"] = item.position;
  return out;
}

core::Json to_json_value(const HistoryBackupItem& item) {
  core::Json out = core::Json::object();
  out["item_kind"] = std::string(history::item_kind_text(item.item_kind));
  out["content"] = item.content;
  out["content_hash"] = item.content_hash;
  out["created_at"] = item.created_at;
  out["last_copied_at"] = item.last_copied_at;
  out["pinned_at"] = or_null(item.pinned_at);
  out["image_file_name"] = or_null(item.image_file_name);
  out["image_mime"] = or_null(item.image_mime);
  out["image_width"] = or_null(item.image_width);
  out["image_height"] = or_null(item.image_height);
  out["image_byte_size"] = or_null(item.image_byte_size);
  core::Json files = core::Json::array();
  for (const auto& file : item.file_items) files.push_back(to_json_value(file));
  out["file_items"] = std::move(files);
  // These four members are left out when absent, while the optional ones above are written as
  // null. The test is for presence and not for the value, so a byte size of 0 is still written.
  if (item.html_format) out["html_format"] = *item.html_format;
  if (item.rtf_content) out["rtf_content"] = *item.rtf_content;
  if (item.html_byte_size) out["html_byte_size"] = *item.html_byte_size;
  if (item.rtf_byte_size) out["rtf_byte_size"] = *item.rtf_byte_size;
  return out;
}

core::Json to_json_value(const HistoryBackupManifest& manifest) {
  core::Json out = core::Json::object();
  out["app"] = manifest.app;
  out["formatVersion"] = manifest.format_version;
  out["exportedAt"] = manifest.exported_at;
  out["scope"] = std::string(history_backup_scope_text(manifest.scope));
  // The three optional members are omitted and not set to null; the manifest reader takes both as
  // no value.
  if (manifest.backup_kind) out["backupKind"] = std::string(history_backup_kind_text(*manifest.backup_kind));
  if (manifest.old_limit) out["oldLimit"] = *manifest.old_limit;
  if (manifest.new_limit) out["newLimit"] = *manifest.new_limit;
  out["itemCount"] = manifest.item_count;
  out["textCount"] = manifest.text_count;
  out["richTextCount"] = manifest.rich_text_count;
  out["imageCount"] = manifest.image_count;
  out["fileCount"] = manifest.file_count;
  return out;
}

BackupResult<std::string> pretty_backup_json(const core::Json& value) {
  try {
    // Two spaces of indentation, with text beyond ASCII kept as UTF-8. The strict handler throws
    // on malformed UTF-8, and the catch turns that into an error value.
    return value.dump(2, ' ', false, nlohmann::detail::error_handler_t::strict);
  } catch (const core::Json::exception& error) {
    return std::unexpected(HistoryBackupError::json(error.what()));
  }
}

BackupResult<std::string> write_manifest_json(const HistoryBackupManifest& manifest) {
  return pretty_backup_json(to_json_value(manifest));
}

namespace {

// A JSON string as the pretty dump writes it: UTF-8 kept, the short escapes
// where JSON has them, other control characters as six-character escapes
// in lower-case hexadecimal.
// Whether none of eight bytes needs a look: none below 0x20, none a quote
// or a backslash, none past 0x7F (each test is exact for "any byte").
bool plain_ascii_block(const char* bytes) {
  // Multiplying a byte by kOnes copies it into all eight bytes of the word, and kHigh picks the
  // top bit of each.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::uint64_t word = 0;
  // memcpy allows an address of any alignment. Byte order does not matter, as the answer does not
  // say which byte was found.
  std::memcpy(&word, bytes, sizeof word);
  // A byte below 0x20 borrows and gets its top bit set: 0x0A - 0x20 leaves 0xEA, while 0x41 - 0x20
  // leaves 0x21. A borrow can wrongly mark the next byte up, but just when a lower one was rightly
  // marked, so the test against zero holds.
  const std::uint64_t control = (word - 0x20 * kOnes) & ~word & kHigh;
  // The exclusive or turns a quote into 0, and subtracting 1 from 0 sets the top bit; 0x41 becomes
  // 0x63 and then 0x62, which leaves it clear. The backslash test works the same way.
  const std::uint64_t quote = ((word ^ ('"' * kOnes)) - kOnes) & ~(word ^ ('"' * kOnes)) & kHigh;
  const std::uint64_t backslash = ((word ^ ('\\' * kOnes)) - kOnes) & ~(word ^ ('\\' * kOnes)) & kHigh;
  return ((word & kHigh) | control | quote | backslash) == 0;
}

// Plain bytes are not copied one by one: `run` marks where the uncopied stretch begins, and it is
// appended when an escape or the end is reached. For a"b this copies a, writes the escaped quote,
// then copies b. On failure `out` keeps the opening quote and what was copied so far, which the
// caller has to cut off.
BackupResult<void> append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes copied as they are
  std::size_t i = 0;
  while (i < text.size()) {
    // Most text is plain ASCII, stepped over eight bytes at a time: byte by
    // byte this was the largest part of writing items.json.
    while (i + 8 <= text.size() && plain_ascii_block(text.data() + i)) i += 8;
    if (i >= text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      // Every well-formed sequence from such a byte is two bytes or more;
      // what the strict dump refuses (overlong forms, surrogates, past
      // U+10FFFF, cut short) is read as one byte.
      std::size_t next = i;
      (void)core::next_code_point(text, next);
      // An advance of one byte is how a malformed sequence shows. A byte 0xFF at index 3 is
      // reported as "invalid UTF-8 byte at index 3: 0xff".
      if (next == i + 1) {
        return std::unexpected(HistoryBackupError::json("invalid UTF-8 byte at index " + std::to_string(i) + ": 0x" +
                                                        kHex[c >> 4] + kHex[c & 0xf]));
      }
      i = next;
      continue;
    }
    // The pending stretch has to go out before the escape, or the text would change order.
    out.append(text, run, i - run);
    out += '\\';
    switch (c) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '\b': out += 'b'; break;
      case '\f': out += 'f'; break;
      case '\n': out += 'n'; break;
      case '\r': out += 'r'; break;
      case '\t': out += 't'; break;
      default:
        out += "u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xf];
    }
    // The next stretch starts after the escaped byte, which is thereby not copied a second time.
    run = ++i;
  }
  out.append(text, run, text.size() - run);
  out += '"';
  return {};
}

void append_json_integer(std::string& out, std::int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room and its error code needs no look.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

BackupResult<void> append_optional_string(std::string& out, const std::optional<std::string>& value) {
  if (!value) {
    out += "null";
    return {};
  }
  return append_json_string(out, *value);
}

void append_optional_integer(std::string& out, const std::optional<std::int64_t>& value) {
  if (value) {
    append_json_integer(out, *value);
  } else {
    out += "null";
  }
}

// A file item as an element of file_items, at the depth of items.json.
BackupResult<void> append_file_item(std::string& out, const HistoryBackupFileItem& file) {
  out += "{";
  out += "\n        \"file_path\": ";
  if (auto wrote = append_json_string(out, file.file_path); !wrote) return wrote;
  out += ",\n        \"file_name\": ";
  if (auto wrote = append_json_string(out, file.file_name); !wrote) return wrote;
  out += ",\n        \"extension\": ";
  if (auto wrote = append_optional_string(out, file.extension); !wrote) return wrote;
  out += ",\n        \"is_directory\": ";
  out += file.is_directory ? "true" : "false";
  out += ",\n        \"size_bytes\": ";
  append_optional_integer(out, file.size_bytes);
  out += ",\n        \"exists_at_last_check\": ";
  // Three outcomes: null when there is no value, otherwise the stored flag.
  out += !file.exists_at_last_check ? "null" : *file.exists_at_last_check ? "true" : "false";
  out += ",\n        \"position\": ";
  append_json_integer(out, file.position);
  out += "\n      }";
  return {};
}

// The text to_json_value(item).dump(2) gives, indented one level deeper as
// an element of the array, written straight into `out`: a tree per item
// cost more than the rest of the export together.
BackupResult<void> append_item(std::string& out, const HistoryBackupItem& item) {
  // A failed string returns at once and leaves half an item in `out`; ItemsJsonWriter::add removes
  // it.
  out += "{";
  out += "\n    \"item_kind\": ";
  out += '"';
  // The kind's word is written without escaping, so it must not contain characters that need it.
  out += history::item_kind_text(item.item_kind);
  out += '"';
  out += ",\n    \"content\": ";
  if (auto wrote = append_json_string(out, item.content); !wrote) return wrote;
  out += ",\n    \"content_hash\": ";
  if (auto wrote = append_json_string(out, item.content_hash); !wrote) return wrote;
  out += ",\n    \"created_at\": ";
  if (auto wrote = append_json_string(out, item.created_at); !wrote) return wrote;
  out += ",\n    \"last_copied_at\": ";
  if (auto wrote = append_json_string(out, item.last_copied_at); !wrote) return wrote;
  out += ",\n    \"pinned_at\": ";
  if (auto wrote = append_optional_string(out, item.pinned_at); !wrote) return wrote;
  out += ",\n    \"image_file_name\": ";
  if (auto wrote = append_optional_string(out, item.image_file_name); !wrote) return wrote;
  out += ",\n    \"image_mime\": ";
  if (auto wrote = append_optional_string(out, item.image_mime); !wrote) return wrote;
  out += ",\n    \"image_width\": ";
  append_optional_integer(out, item.image_width);
  out += ",\n    \"image_height\": ";
  append_optional_integer(out, item.image_height);
  out += ",\n    \"image_byte_size\": ";
  append_optional_integer(out, item.image_byte_size);
  out += ",\n    \"file_items\": ";
  // The strict layout has an empty array on one line, without the line breaks used around
  // elements.
  if (item.file_items.empty()) {
    out += "[]";
  } else {
    out += '[';
    for (std::size_t i = 0; i < item.file_items.size(); ++i) {
      out += i == 0 ? "\n      " : ",\n      ";
      if (auto wrote = append_file_item(out, item.file_items[i]); !wrote) return wrote;
    }
    out += "\n    ]";
  }
  // From here on members may be missing. Each brings its own leading comma, so leaving one out
  // does not leave a stray comma behind.
  if (item.html_format) {
    out += ",\n    \"html_format\": ";
    if (auto wrote = append_json_string(out, *item.html_format); !wrote) return wrote;
  }
  if (item.rtf_content) {
    out += ",\n    \"rtf_content\": ";
    if (auto wrote = append_json_string(out, *item.rtf_content); !wrote) return wrote;
  }
  if (item.html_byte_size) {
    out += ",\n    \"html_byte_size\": ";
    append_json_integer(out, *item.html_byte_size);
  }
  if (item.rtf_byte_size) {
    out += ",\n    \"rtf_byte_size\": ";
    append_json_integer(out, *item.rtf_byte_size);
  }
  out += "\n  }";
  return {};
}

}  // namespace

BackupResult<void> ItemsJsonWriter::add(const HistoryBackupItem& item) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  // The length before the separator is kept so that a failed item vanishes along with it. If the
  // first item fails, count_ stays 0 and the next add writes the opening bracket again.
  const std::size_t before = buffer_.size();
  buffer_ += count_ == 0 ? "[\n  " : ",\n  ";
  if (auto wrote = append_item(buffer_, item); !wrote) {
    buffer_.resize(before);
    return wrote;
  }
  ++count_;
  // Pieces end after a whole item, so the 1048576 bytes are a threshold and not a maximum: an item
  // of 3 MiB goes out in one piece.
  if (buffer_.size() < kPiece) return {};
  auto sent = sink_(buffer_);
  // The buffer is emptied even when the sink failed, so that piece is gone and the output cannot
  // be continued. A sink has to copy what it wants to keep before it returns.
  buffer_.clear();
  return sent;
}

BackupResult<void> ItemsJsonWriter::finish() {
  // Two items end up as "[\n  {...},\n  {...}\n]", and none as "[]". Without this call the array
  // stays open and the items since the last piece are not sent. count_ is not reset, so the writer
  // serves for one array.
  buffer_ += count_ == 0 ? "[]" : "\n]";
  auto sent = sink_(buffer_);
  buffer_.clear();
  return sent;
}

BackupResult<std::string> write_items_json(const std::vector<HistoryBackupItem>& items) {
  std::string out;
  // This sink just gathers the pieces in memory and cannot report a failure, so errors here come
  // from the items' text; the partial string is then dropped.
  ItemsJsonWriter writer([&](std::string_view piece) -> BackupResult<void> {
    out += piece;
    return {};
  });
  for (const auto& item : items) {
    if (auto added = writer.add(item); !added) return std::unexpected(std::move(added.error()));
  }
  if (auto finished = writer.finish(); !finished) return std::unexpected(std::move(finished.error()));
  return out;
}

}  // namespace marlovent::backup
