/*
 * Parses the text of items.json straight into records, in one forward pass and without building a
 * JSON tree. A cursor moves over the caller's text while each nested reader fills its part of the
 * record in place, and the first thing not accepted ends the whole read with an empty result. That
 * result gives no reason: it covers faulty text as well as valid forms this reader does not
 * handle, such as unknown keys, which are left to the tree parse. Records filled before the stop
 * are dropped.
 */
#include "backup/direct_items_reader.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "core/utf8.h"

namespace marlovent::backup {
namespace {

using history::ClipboardItemKind;

// Each value is the key's index in kItemKeys, because object() reports an index and item() casts
// it back. A new key must take the same place in both, and the masks have room for 32 keys.
enum class ItemKey {
  item_kind,
  content,
  content_hash,
  created_at,
  last_copied_at,
  pinned_at,
  image_file_name,
  image_mime,
  image_width,
  image_height,
  image_byte_size,
  file_items,
  html_format,
  rtf_content,
  html_byte_size,
  rtf_byte_size,
};

// In the order the export writes them, which is the order a key is looked
// for first.
constexpr std::array<std::string_view, 16> kItemKeys = {
    "item_kind",       "content",    "content_hash",    "created_at", "last_copied_at", "pinned_at",
    "image_file_name", "image_mime", "image_width",     "image_height", "image_byte_size", "file_items",
    "html_format",     "rtf_content", "html_byte_size", "rtf_byte_size",
};

// Tied to kFileKeys by position, in the same way.
enum class FileKey { file_path, file_name, extension, is_directory, size_bytes, exists_at_last_check, position };

constexpr std::array<std::string_view, 7> kFileKeys = {
    "file_path", "file_name", "extension", "is_directory", "size_bytes", "exists_at_last_check", "position",
};

// The keys each record must have; the others are optional.
constexpr std::uint32_t bit(auto key) { return 1u << static_cast<unsigned>(key); }
// These are the first five keys, bits 0 to 4, so the mask is 31. The file mask below has bits 0,
// 1, 3 and 6, which make 75.
constexpr std::uint32_t kRequiredItemKeys = bit(ItemKey::item_kind) | bit(ItemKey::content) |
                                            bit(ItemKey::content_hash) | bit(ItemKey::created_at) |
                                            bit(ItemKey::last_copied_at);
constexpr std::uint32_t kRequiredFileKeys =
    bit(FileKey::file_path) | bit(FileKey::file_name) | bit(FileKey::is_directory) | bit(FileKey::position);

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A false from a reader may leave the cursor in the middle of a token, so callers pass it up
// instead of trying something else. The exceptions are take(), word() and null(), which consume
// nothing but white space when they do not match. Nesting is bounded by the record's shape, since
// values of unknown keys are never entered.
class Reader {
 public:
  explicit Reader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  bool list(std::vector<HistoryBackupItem>& items) {
    // A byte order mark is skipped by the tree parse; left to it.
    if (!take('[')) return false;
    if (!take(']')) {
      // An element must follow each comma, so a list ending in ",]" fails in item(), which needs
      // an opening brace.
      do {
        items.emplace_back();
        if (!item(items.back())) return false;
      } while (take(','));
      if (!take(']')) return false;
    }
    skip_space();
    return at_ == end_;
  }

  bool single(HistoryBackupItem& out) {
    if (!item(out)) return false;
    skip_space();
    return at_ == end_;
  }

 private:
  void skip_space() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }

  // The next token when it is `c`, which is then taken.
  bool take(char c) {
    skip_space();
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }

  bool word(std::string_view expected) {
    // The length is compared first, so the view never reaches past the end of the text. What
    // follows the word is not looked at: "nullx" passes here and fails when the caller wants a
    // comma or a closing brace.
    if (static_cast<std::size_t>(end_ - at_) < expected.size() || std::string_view(at_, expected.size()) != expected) {
      return false;
    }
    at_ += expected.size();
    return true;
  }

  bool null() {
    skip_space();
    return word("null");
  }

  bool escape(std::string& out) {
    if (at_ == end_) return false;
    // The backslash has already been taken by string().
    switch (*at_++) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': {
        const auto unit = code_unit();
        if (!unit) return false;
        char32_t code_point = *unit;
        if (code_point >= 0xD800 && code_point <= 0xDBFF) {
          if (!word("\\u")) return false;
          const auto low = code_unit();
          if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
          code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*low - 0xDC00);
        } else if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
          return false;
        }
        core::append_utf8(out, code_point);
        return true;
      }
      default: return false;
    }
  }

  std::optional<char32_t> code_unit() {
    if (end_ - at_ < 4) return std::nullopt;
    char32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_digit(*at_++);
      if (digit < 0) return std::nullopt;
      value = (value << 4) | static_cast<char32_t>(digit);
    }
    return value;
  }

  // A string token into `out`. Unescaped control characters and bytes that
  // are not UTF-8 are faults of the text, as the tree parse holds them.
  bool string(std::string& out) {
    out.clear();
    if (!take('"')) return false;
    bool beyond_ascii = false;
    for (;;) {
      // Plain bytes between escapes are appended as one run. Whether one of them was above 0x7F is
      // noted, so pure ASCII text skips the UTF-8 check at the end.
      const char* run = at_;
      while (at_ != end_) {
        const auto byte = static_cast<unsigned char>(*at_);
        if (byte == '"' || byte == '\\' || byte < 0x20) break;
        beyond_ascii |= byte >= 0x80;
        ++at_;
      }
      out.append(run, at_);
      if (at_ == end_ || static_cast<unsigned char>(*at_) < 0x20) return false;
      // Only a quote or a backslash can be here, as the end of the text and control characters
      // were refused just above.
      if (*at_++ == '"') break;
      if (!escape(out)) return false;
    }
    // An escape only ever adds whole sequences, so the text decoded is UTF-8
    // exactly when its unescaped bytes are.
    return !beyond_ascii || core::is_valid_utf8(out);
  }

  bool optional_string(std::optional<std::string>& out) {
    // Null leaves `out` as it was, which is unset: the record is fresh and object() refuses a
    // second value for the same key.
    if (null()) return true;
    out.emplace();
    return string(*out);
  }

  // An integer in its plain form; a fraction, an exponent or a value
  // outside int64 is left to the tree parse.
  bool integer(std::int64_t& out) {
    skip_space();
    const bool negative = at_ != end_ && *at_ == '-';
    if (negative) ++at_;
    if (at_ == end_ || *at_ < '0' || *at_ > '9') return false;
    const char* digits = at_;
    std::uint64_t magnitude = 0;
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
    while (at_ != end_ && *at_ >= '0' && *at_ <= '9') {
      const auto digit = static_cast<std::uint64_t>(*at_++ - '0');
      // Tests magnitude * 10 + digit against 2^63 without overflowing. After 922337203685477580 a
      // digit 8 is accepted, giving exactly 2^63, and a digit 9 is refused.
      if (magnitude > (kLimit - digit) / 10) return false;
      magnitude = magnitude * 10 + digit;
    }
    // A lone 0 is accepted, while 007 is refused because JSON allows no leading zeros.
    if (*digits == '0' && at_ - digits > 1) return false;
    if (at_ != end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E')) return false;
    if (negative) {
      // 2^63 does not fit int64 before it is negated, so the minimum is set directly. Without a
      // minus sign the same magnitude is out of range.
      out = magnitude == kLimit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
      return true;
    }
    if (magnitude == kLimit) return false;
    out = static_cast<std::int64_t>(magnitude);
    return true;
  }

  bool optional_integer(std::optional<std::int64_t>& out) {
    if (null()) return true;
    out.emplace();
    return integer(*out);
  }

  bool boolean(bool& out) {
    skip_space();
    if (word("true")) {
      out = true;
      return true;
    }
    out = false;
    return word("false");
  }

  bool optional_boolean(std::optional<bool>& out) {
    if (null()) return true;
    out.emplace();
    return boolean(*out);
  }

  bool item_kind(ClipboardItemKind& out) {
    if (!string(scratch_)) return false;
    auto kind = history::item_kind_from_word(scratch_);
    if (kind) out = *kind;
    return kind.has_value();
  }

  // The members of one object, each key known and given once, every
  // required key among them; `member` reads the value of the key found.
  template <std::size_t N, class Member>
  bool object(const std::array<std::string_view, N>& keys, std::uint32_t required, Member member) {
    if (!take('{')) return false;
    std::uint32_t seen = 0;
    std::size_t hint = 0;
    if (!take('}')) {
      do {
        if (!string(key_)) return false;
        // The key after the last one found is tried first, so keys in export order match at once.
        // If file_items follows last_copied_at, the hint 5 misses, the scan from 0 finds 11, and
        // the next hint is 12.
        std::size_t found = hint < N && keys[hint] == key_ ? hint : N;
        for (std::size_t i = 0; found == N && i < N; ++i) {
          if (keys[i] == key_) found = i;
        }
        // The first test also guards the shift, which is done only for an index that was found.
        if (found == N || (seen & (1u << found)) != 0) return false;
        seen |= 1u << found;
        hint = found + 1;
        // Reading file_items runs object() again and overwrites key_, so from here on only `found`
        // may be used, not the key's text.
        if (!take(':') || !member(found)) return false;
      } while (take(','));
      if (!take('}')) return false;
    }
    // An empty object ends here with no bits seen, and fails for both record types because each
    // has required keys.
    return (seen & required) == required;
  }

  bool file_item(HistoryBackupFileItem& file) {
    return object(kFileKeys, kRequiredFileKeys, [&](std::size_t key) {
      switch (static_cast<FileKey>(key)) {
        case FileKey::file_path: return string(file.file_path);
        case FileKey::file_name: return string(file.file_name);
        case FileKey::extension: return optional_string(file.extension);
        case FileKey::is_directory: return boolean(file.is_directory);
        case FileKey::size_bytes: return optional_integer(file.size_bytes);
        case FileKey::exists_at_last_check: return optional_boolean(file.exists_at_last_check);
        case FileKey::position: return integer(file.position);
      }
      return false;
    });
  }

  bool file_items(std::vector<HistoryBackupFileItem>& files) {
    // An empty array is accepted, but null is not, unlike for the optional members.
    if (!take('[')) return false;
    if (take(']')) return true;
    do {
      files.emplace_back();
      if (!file_item(files.back())) return false;
    } while (take(','));
    return take(']');
  }

  bool item(HistoryBackupItem& item) {
    // Members whose keys are absent keep the defaults of a fresh HistoryBackupItem, so `item` must
    // not hold an earlier record.
    return object(kItemKeys, kRequiredItemKeys, [&](std::size_t key) {
      switch (static_cast<ItemKey>(key)) {
        case ItemKey::item_kind: return item_kind(item.item_kind);
        case ItemKey::content: return string(item.content);
        case ItemKey::content_hash: return string(item.content_hash);
        case ItemKey::created_at: return string(item.created_at);
        case ItemKey::last_copied_at: return string(item.last_copied_at);
        case ItemKey::pinned_at: return optional_string(item.pinned_at);
        case ItemKey::image_file_name: return optional_string(item.image_file_name);
        case ItemKey::image_mime: return optional_string(item.image_mime);
        case ItemKey::image_width: return optional_integer(item.image_width);
        case ItemKey::image_height: return optional_integer(item.image_height);
        case ItemKey::image_byte_size: return optional_integer(item.image_byte_size);
        case ItemKey::file_items: return file_items(item.file_items);
        case ItemKey::html_format: return optional_string(item.html_format);
        case ItemKey::rtf_content: return optional_string(item.rtf_content);
        case ItemKey::html_byte_size: return optional_integer(item.html_byte_size);
        case ItemKey::rtf_byte_size: return optional_integer(item.rtf_byte_size);
      }
      return false;
    });
  }

  const char* at_;
  const char* end_;
  std::string key_;
  // Holds the kind's text only until item_kind() has looked it up.
  std::string scratch_;
};

}  // namespace

std::optional<std::vector<HistoryBackupItem>> read_items_directly(std::string_view text, std::size_t reserve) {
  std::vector<HistoryBackupItem> items;
  // Sets capacity only: a wrong count changes the allocations, not the records returned.
  items.reserve(reserve);
  if (!Reader(text).list(items)) return std::nullopt;
  return items;
}

std::optional<HistoryBackupItem> read_item_directly(std::string_view text) {
  HistoryBackupItem item;
  // The object must be the whole text, apart from white space around it.
  if (!Reader(text).single(item)) return std::nullopt;
  return item;
}

}  // namespace marlovent::backup
