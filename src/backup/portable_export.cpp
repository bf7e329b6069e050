/*
 * Writes the clipboard history as a ZIP with a CSV table, a readme and the image files.
 * write_portable_export selects the items and images for a scope, has the table and readme built
 * in memory, then passes them with pointers to the images to the ZIP writer. The counts are made
 * only once the archive has been written.
 */
#include "backup/portable_export.h"

#include <fmt/format.h>

#include "backup/backup_zip.h"

namespace marlovent::backup {
namespace {

using history::ClipboardItemKind;

// Quotes a value only when it holds a comma, quote or line break, and doubles the quotes inside:
// a"b becomes "a""b", while a b goes out as it is.
void append_value(std::string& line, std::string_view value) {
  if (value.find_first_of(",\"\n\r") == std::string_view::npos) {
    line += value;
    return;
  }
  line += '"';
  for (const char c : value) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

std::string_view flag(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string write_history_csv(const std::vector<HistoryBackupItem>& items) {
  std::string out = "\xEF\xBB\xBF";
  out += "type,content,has_html,has_rtf,file_paths,image_file,created_at,last_copied_at,pinned,content_hash\r\n";
  for (const auto& item : items) {
    const bool textual = item.item_kind == ClipboardItemKind::text || item.item_kind == ClipboardItemKind::rich_text;
    std::string paths;
    if (item.item_kind == ClipboardItemKind::file) {
      // The paths share one cell, split by newlines, so an item with two or more files is always
      // quoted by append_value.
      for (std::size_t i = 0; i < item.file_items.size(); ++i) {
        if (i > 0) paths += '\n';
        paths += item.file_items[i].file_path;
      }
    }
    std::string image;
    if (item.item_kind == ClipboardItemKind::image && item.image_file_name) image = "images/" + *item.image_file_name;
    // The order must match the header row above. The views point into item and the locals paths
    // and image, which therefore have to outlive the loop below.
    const std::string_view values[] = {
        history::item_kind_text(item.item_kind),
        textual ? std::string_view(item.content) : std::string_view(),
        flag(item.html_format.has_value()),
        flag(item.rtf_content.has_value()),
        paths,
        image,
        item.created_at,
        item.last_copied_at,
        flag(item.pinned_at.has_value()),
        item.content_hash,
    };
    for (std::size_t i = 0; i < std::size(values); ++i) {
      if (i > 0) out += ',';
      append_value(out, values[i]);
    }
    out += "\r\n";
  }
  return out;
}

std::string portable_export_readme(HistoryBackupScope scope) {
  return fmt::format(
      "Marlovent portable history export\n"
      "\n"
      "This ZIP contains clipboard history exported from Marlovent.\n"
      "Scope: {}\n"
      "\n"
      "Files:\n"
      "- history.csv: UTF-8 CSV with a BOM for spreadsheet apps.\n"
      "- images/: PNG files for image history items when image history is included.\n"
      "\n"
      "Rich text entries are shown as plain text in history.csv. The HTML/RTF bodies are included only in Marlovent "
      "backup archives, not in this portable CSV export.\n"
      "File history entries include only original file and folder paths. The referenced files, folder contents, "
      "thumbnails, and previews are not included.\n"
      "This export does not include Marlovent app settings, shortcuts, window size, or display position.\n"
      "The data may include copied text, images, URLs, credentials, file paths, or other sensitive information. "
      "Store it only in trusted locations.\n",
      history_backup_scope_text(scope));
}

BackupResult<HistoryExportCounts> write_portable_export(storage::ClipboardRepository& repository,
                                                        HistoryBackupScope scope, const std::filesystem::path& path) {
  // Checked first, so a path without a file name fails before the history is read.
  if (!has_file_name(path)) return std::unexpected(HistoryBackupError::invalid_destination());
  auto selected = select_backup_items(repository, scope);
  if (!selected) return std::unexpected(std::move(selected.error()));
  std::vector<ArchiveEntry> entries;
  entries.push_back({"history.csv", write_history_csv(selected->items)});
  entries.push_back({"README.txt", portable_export_readme(scope)});
  // The entry holds a pointer into selected->images, so selected must stay alive and unchanged
  // until write_zip_file returns.
  for (const auto& image : selected->images) entries.push_back({"images/" + image.name, {}, &image});
  // Called before the archive is written, so that the folder is already noted if the process is
  // killed midway.
  remember_export_destination(repository, path);
  auto size = write_zip_file(path, entries, ExistingDestination::Replace);
  if (!size) return std::unexpected(std::move(size.error()));
  HistoryExportCounts counts = count_exported_items(selected->items);
  counts.image_files = selected->images.size();
  counts.total_bytes = *size;
  return counts;
}

}  // namespace marlovent::backup
