#include "backup/backup_records.h"

namespace marlovent::backup {

std::string_view history_backup_scope_text(HistoryBackupScope scope) {
  switch (scope) {
    case HistoryBackupScope::all: return "all";
    case HistoryBackupScope::text: return "text";
    case HistoryBackupScope::image: return "image";
  }
  return "all";
}

std::optional<HistoryBackupScope> parse_history_backup_scope(std::string_view text) {
  for (const auto scope : {HistoryBackupScope::all, HistoryBackupScope::text, HistoryBackupScope::image}) {
    if (text == history_backup_scope_text(scope)) return scope;
  }
  return std::nullopt;
}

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
    return value.dump(2, ' ', false, nlohmann::detail::error_handler_t::strict);
  } catch (const core::Json::exception& error) {
    return std::unexpected(HistoryBackupError::json(error.what()));
  }
}

BackupResult<std::string> write_manifest_json(const HistoryBackupManifest& manifest) {
  return pretty_backup_json(to_json_value(manifest));
}

BackupResult<void> ItemsJsonText::add(const HistoryBackupItem& item) {
  // The text the whole array would give, built an item at a time: a tree of
  // every item at once took several times the text's own size. One level
  // deeper is two more spaces after each line break, and a line break
  // inside a string is always written as an escape.
  auto text = pretty_backup_json(to_json_value(item));
  if (!text) return std::unexpected(std::move(text.error()));
  std::string& out = tail();
  out += count_ == 0 ? "[\n  " : ",\n  ";
  ++count_;
  std::size_t start = 0;
  for (std::size_t end = text->find('\n'); end != std::string::npos; end = text->find('\n', start)) {
    out.append(*text, start, end + 1 - start);
    out += "  ";
    start = end + 1;
  }
  out.append(*text, start);
  return {};
}

std::string& ItemsJsonText::tail() {
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  if (chunks_.empty() || chunks_.back().size() >= kChunk) chunks_.emplace_back().reserve(kChunk + kChunk / 4);
  return chunks_.back();
}

TextChunks ItemsJsonText::finish() && {
  if (count_ == 0) return {"[]"};
  tail() += "\n]";
  return std::move(chunks_);
}

BackupResult<std::string> write_items_json(const std::vector<HistoryBackupItem>& items) {
  ItemsJsonText text;
  for (const auto& item : items) {
    if (auto added = text.add(item); !added) return std::unexpected(std::move(added.error()));
  }
  std::string out;
  for (const auto& chunk : std::move(text).finish()) out += chunk;
  return out;
}

}  // namespace marlovent::backup
