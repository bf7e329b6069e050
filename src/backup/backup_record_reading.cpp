/*
 * Turns the JSON text of a backup into manifest and item records, refusing text that does not fit
 * them. The convert overloads turn one JSON value into one C++ type and report a mismatch as
 * false; ObjectReader applies them to named members and remembers a fault, so a record is checked
 * once, after its last member. Items are tried with the direct reader first. When that gives
 * nothing, nlohmann parses the text, with a callback that looks for repeated keys and converts
 * list elements as they close.
 */
#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "backup/backup_records.h"
#include "backup/direct_items_reader.h"

namespace marlovent::backup {
namespace {

using Json = ReadJson;

bool convert(const Json& value, std::string& out) {
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return true;
}

bool convert(const Json& value, bool& out) {
  if (!value.is_boolean()) return false;
  out = value.get<bool>();
  return true;
}

// nlohmann holds a non-negative integer from text as unsigned, and is_number_integer is true for
// both forms, so the unsigned case comes first with its own limit. 9223372036854775807 passes; one
// more is refused, where a plain cast would turn it negative. 3.0 is a floating-point value and
// fails.
bool convert(const Json& value, std::int64_t& out) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(number);
    return true;
  }
  if (!value.is_number_integer()) return false;
  out = value.get<std::int64_t>();
  return true;
}

bool convert(const Json& value, std::uint64_t& out) {
  std::int64_t signed_value = 0;
  if (value.is_number_unsigned()) {
    out = value.get<std::uint64_t>();
    return true;
  }
  // What is left here is a signed integer or no integer at all: -1 converts to int64 and is then
  // refused for its sign.
  if (!convert(value, signed_value) || signed_value < 0) return false;
  out = static_cast<std::uint64_t>(signed_value);
  return true;
}

bool convert(const Json& value, std::uint32_t& out) {
  std::uint64_t wide = 0;
  // Going through the wider type makes the limit one comparison: 4294967295 fits, 4294967296 is
  // refused, and `out` is untouched on refusal.
  if (!convert(value, wide) || wide > std::numeric_limits<std::uint32_t>::max()) return false;
  out = static_cast<std::uint32_t>(wide);
  return true;
}

bool convert(const Json& value, history::ClipboardItemKind& out) {
  std::string text;
  if (!convert(value, text)) return false;
  auto kind = history::item_kind_from_word(text);
  if (kind) out = *kind;
  return kind.has_value();
}

bool convert(const Json& value, HistoryBackupScope& out) {
  std::string text;
  if (!convert(value, text)) return false;
  const auto scope = parse_history_backup_scope(text);
  if (!scope) return false;
  out = *scope;
  return true;
}

bool convert(const Json& value, HistoryBackupKind& out) {
  std::string text;
  if (!convert(value, text) || text != history_backup_kind_text(HistoryBackupKind::retention_prune)) return false;
  out = HistoryBackupKind::retention_prune;
  return true;
}

// Declared ahead for the list template below. Argument-dependent lookup does not enter the unnamed
// namespace, so the template finds just the overloads declared before it.
bool convert(const Json& value, HistoryBackupFileItem& out);
bool convert(const Json& value, HistoryBackupItem& out);

template <class T>
bool convert(const Json& value, std::vector<T>& out) {
  if (!value.is_array()) return false;
  // Earlier contents are dropped once the value is known to be an array. If the third of five
  // elements fails, the first two stay in `out`, so a caller must not use it after false.
  out.clear();
  out.reserve(value.size());
  for (const auto& element : value) {
    T converted{};
    if (!convert(element, converted)) return false;
    out.push_back(std::move(converted));
  }
  return true;
}

// Reads the members of one object; the first fault marks it unreadable.
class ObjectReader {
 public:
  // A value that is no object starts out faulty, and find then keeps away from it. The object is
  // held by reference and has to outlive the reader.
  explicit ObjectReader(const Json& object) : object_(object), ok_(object.is_object()) {}

  template <class T>
  void required(std::string_view key, T& out) {
    const Json* value = find(key);
    // After a fault find gives nullptr, so later members are skipped and ok_ stays false. A null
    // value fails as well, since the converters used here do not accept null.
    if (value == nullptr || !convert(*value, out)) ok_ = false;
  }
  // Missing and null both mean no value.
  template <class T>
  void optional(std::string_view key, std::optional<T>& out) {
    const Json* value = find(key);
    if (value == nullptr || value->is_null()) return;
    // Converting into a temporary leaves `out` as it was when the value has the wrong type.
    T converted{};
    if (!convert(*value, converted)) {
      ok_ = false;
      return;
    }
    out = std::move(converted);
  }
  // Missing keeps the default; null is a mistyped value.
  template <class T>
  void defaulted(std::string_view key, T& out) {
    const Json* value = find(key);
    if (value != nullptr && !convert(*value, out)) ok_ = false;
  }
  bool ok() const { return ok_; }

 private:
  const Json* find(std::string_view key) const {
    if (!ok_) return nullptr;
    // Keys are looked up by name, so a member the record does not ask for goes unnoticed.
    const auto found = object_.find(key);
    return found == object_.end() ? nullptr : &*found;
  }
  const Json& object_;
  bool ok_;
};

bool convert(const Json& value, HistoryBackupFileItem& out) {
  ObjectReader reader(value);
  reader.required("file_path", out.file_path);
  reader.required("file_name", out.file_name);
  reader.optional("extension", out.extension);
  reader.required("is_directory", out.is_directory);
  reader.optional("size_bytes", out.size_bytes);
  reader.optional("exists_at_last_check", out.exists_at_last_check);
  reader.required("position", out.position);
  return reader.ok();
}

bool convert(const Json& value, HistoryBackupItem& out) {
  ObjectReader reader(value);
  reader.required("item_kind", out.item_kind);
  reader.required("content", out.content);
  reader.required("content_hash", out.content_hash);
  reader.required("created_at", out.created_at);
  reader.required("last_copied_at", out.last_copied_at);
  reader.optional("pinned_at", out.pinned_at);
  reader.optional("image_file_name", out.image_file_name);
  reader.optional("image_mime", out.image_mime);
  reader.optional("image_width", out.image_width);
  reader.optional("image_height", out.image_height);
  reader.optional("image_byte_size", out.image_byte_size);
  // The list may be missing, which leaves the item's own default, but a null list makes the whole
  // item unreadable, unlike the optional members around it.
  reader.defaulted("file_items", out.file_items);
  reader.optional("html_format", out.html_format);
  reader.optional("rtf_content", out.rtf_content);
  reader.optional("html_byte_size", out.html_byte_size);
  reader.optional("rtf_byte_size", out.rtf_byte_size);
  return reader.ok();
}

HistoryBackupError unreadable(std::string_view what) { return HistoryBackupError::json(std::string(what)); }

}  // namespace

namespace {

// Room for the count the manifest gives, so the list is never moved as it
// grows; no item's text is shorter than its five required keys, which
// bounds what a forged count can reserve.
std::size_t item_room(std::string_view text, std::uint64_t expected_items) {
  constexpr std::size_t kShortestItemText = 80;
  // A text of 8000 bytes claiming a million items gets room for 100; one shorter than 80 bytes
  // gets none. This is a reservation and not a limit, so the list can still grow past it.
  return static_cast<std::size_t>(std::min<std::uint64_t>(expected_items, text.size() / kShortestItemText));
}

// What a reader does with each parse event besides the checks every record
// gets; false drops the value just parsed from the tree.
using ParseStep = std::function<bool(int depth, ReadJson::parse_event_t event, ReadJson& parsed)>;

BackupResult<ReadJson> parse_backup_json_with(std::string_view text, const ParseStep& step) {
  // Depth first, on the text alone: a deep document would cost memory in
  // proportion to its nesting long before the parser saw anything wrong.
  if (core::json_too_deep(text)) return std::unexpected(unreadable("JSON nested too deeply"));
  // nlohmann keeps the last of two equal keys; the records refuse them, so
  // the keys of each open object are tracked while parsing.
  std::vector<std::unordered_set<std::string>> open_objects;
  bool repeated_key = false;
  // The stack mirrors the objects now open: an opening brace pushes an empty key set, the closing
  // brace drops it, and a key goes into the innermost set. So {"a":1,"b":{"a":2}} is accepted,
  // while {"a":1,"a":2} sets repeated_key.
  ReadJson::parser_callback_t track = [&](int depth, ReadJson::parse_event_t event, ReadJson& parsed) {
    switch (event) {
      case ReadJson::parse_event_t::object_start: open_objects.emplace_back(); break;
      case ReadJson::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case ReadJson::parse_event_t::key:
        if (!open_objects.back().insert(parsed.get_ref<const std::string&>()).second) repeated_key = true;
        break;
      default: break;
    }
    // The step runs after the key tracking, so what it drops from the tree has still been checked
    // for repeated keys. With no step the whole tree is kept.
    return step ? step(depth, event, parsed) : true;
  };
  ReadJson value = ReadJson::parse(text.begin(), text.end(), track, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected(unreadable("invalid JSON text"));
  // A repeated key is reported after parsing has ended, so a step may already have acted on the
  // object; its results count just when this function succeeds.
  if (repeated_key) return std::unexpected(unreadable("a key occurs twice in one object"));
  return value;
}

}  // namespace

BackupResult<ReadJson> parse_backup_json(std::string_view text) { return parse_backup_json_with(text, {}); }

BackupResult<HistoryBackupManifest> read_manifest_json(std::string_view text) {
  auto value = parse_backup_json(text);
  if (!value) return std::unexpected(std::move(value.error()));
  HistoryBackupManifest manifest;
  ObjectReader reader(*value);
  reader.required("app", manifest.app);
  reader.required("formatVersion", manifest.format_version);
  reader.required("exportedAt", manifest.exported_at);
  reader.required("scope", manifest.scope);
  reader.optional("backupKind", manifest.backup_kind);
  reader.optional("oldLimit", manifest.old_limit);
  reader.optional("newLimit", manifest.new_limit);
  reader.required("itemCount", manifest.item_count);
  reader.required("textCount", manifest.text_count);
  // Unlike the other counts, this one and fileCount may be missing and then keep the record's
  // default.
  reader.defaulted("richTextCount", manifest.rich_text_count);
  reader.required("imageCount", manifest.image_count);
  reader.defaulted("fileCount", manifest.file_count);
  if (!reader.ok()) return std::unexpected(unreadable("manifest.json is not a backup manifest"));
  return manifest;
}

BackupResult<std::vector<HistoryBackupItem>> read_items_json_tree(std::string_view text, std::uint64_t expected_items) {
  // Each element of the list becomes its item as soon as it is parsed and
  // leaves the tree, so the tree never holds more than one item: a tree of
  // the whole list took several times the text's own size.
  std::vector<HistoryBackupItem> items;
  items.reserve(item_room(text, expected_items));
  bool is_list = false;
  bool all_items = true;
  auto value = parse_backup_json_with(text, [&](int depth, ReadJson::parse_event_t event, ReadJson& parsed) {
    using Event = ReadJson::parse_event_t;
    if (depth == 0 && event == Event::array_start) is_list = true;
    // Depth 0 is the list itself and depth 1 its elements. Deeper values have to stay in the tree
    // until their element closes, because the conversion below reads them from there.
    if (depth != 1 || !is_list) return true;
    switch (event) {
      case Event::object_end: {
        HistoryBackupItem item;
        // After one bad element the rest are no longer converted, but parsing goes on, so a later
        // syntax error is still found.
        if (all_items && convert(parsed, item)) {
          items.push_back(std::move(item));
        } else {
          all_items = false;
        }
        return false;
      }
      // A bare value or a nested array as an element, as in [1] or [[]], is no item. The start of
      // an element falls to the default and must be kept, or its end would have nothing to
      // convert.
      case Event::array_end:
      case Event::value: all_items = false; return false;
      default: return true;
    }
  });
  // A syntax error or a repeated key takes precedence over a wrong shape. An empty array passes
  // both tests and gives an empty list.
  if (!value) return std::unexpected(std::move(value.error()));
  if (!is_list || !all_items) return std::unexpected(unreadable("items.json is not a list of backup items"));
  return items;
}

BackupResult<HistoryBackupItem> read_item_json(std::string_view text) {
  // What the direct reader returns is final and is not compared with the tree. Without a result
  // from it, the slower path below decides whether the text is an item and which error it gets.
  if (auto read = read_item_directly(text)) return std::move(*read);
  auto value = parse_backup_json(text);
  if (!value) return std::unexpected(std::move(value.error()));
  HistoryBackupItem item;
  if (!convert(*value, item)) return std::unexpected(unreadable("not a backup item"));
  return item;
}

BackupResult<std::vector<HistoryBackupItem>> read_items_json(std::string_view text, std::uint64_t expected_items) {
  // Both paths reserve by item_room, so the manifest's count serves as a hint here and is not
  // compared with the number of items read.
  if (auto read = read_items_directly(text, item_room(text, expected_items))) return std::move(*read);
  return read_items_json_tree(text, expected_items);
}

}  // namespace marlovent::backup
