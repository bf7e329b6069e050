/*
 * Declares the commands together with the records they answer with and the texts they show. An
 * export takes a scope string and a path, and gives back a HistoryExportResult or a message ready
 * for display; an import gives back a HistoryImportResult that can carry warnings beside its
 * counts. Each record has a describe function listing its JSON fields, from which to_json_value
 * builds the value. The error functions map a HistoryBackupError to one of the fixed texts, so the
 * cause inside it does not reach the user.
 */
#pragma once

// The four commands of backup and export: the scope and file-name rules,
// the result records and the one fixed message of every failure.

#include <cstdint>
#include "core/expected.h"
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup_error.h"
#include "backup/backup_export.h"
#include "backup/backup_import.h"
#include "backup/settings_backup.h"
#include "core/json.h"
#include "storage/clipboard_repository.h"
#include "storage/settings_repository.h"
#include "core/record_fields.h"

namespace marlovent::backup {

// Refuses a scope string that does not parse, for the portable export as well as for the backups.
inline constexpr std::string_view kBackupScopeMessage = "バックアップ対象を確認してください";
inline constexpr std::string_view kBackupCreateFailedMessage = "バックアップを作成できませんでした";
inline constexpr std::string_view kBackupImportDiskFullMessage =
    "ディスクの空きがないため、バックアップを読み込めませんでした";
inline constexpr std::string_view kBackupCreateDiskFullMessage =
    "ディスクの空きがないため、バックアップを作成できませんでした";
inline constexpr std::string_view kPortableDiskFullMessage =
    "ディスクの空きがないため、汎用形式でエクスポートできませんでした";
inline constexpr std::string_view kBackupTooLargeMessage = "バックアップの内容が大きすぎるため読み込めませんでした";
inline constexpr std::string_view kPortableDestinationMessage = "汎用エクスポートの保存先を確認してください";
inline constexpr std::string_view kPortableFailedMessage = "汎用形式でエクスポートできませんでした";
// This and the next text are warnings, not errors: they go into settings_warnings of a successful
// import, and both say that only the history was restored.
inline constexpr std::string_view kSettingsUnreadableWarning = "設定情報を読み込めませんでした。履歴のみ復元しました。";
inline constexpr std::string_view kSettingsAbsentWarning =
    "このバックアップには設定情報が含まれていません。履歴のみ復元しました。";

struct HistoryExportResult {
  // The path after the extension rule, as valid UTF-8. It can differ from the one asked for:
  // "history.zip" given to a backup comes back as "history.marloventbackup".
  std::string file_path;
  HistoryExportCounts counts;
};

// The pointer is unnamed and never read; its type alone selects the description.
constexpr auto describe(const HistoryExportResult*) {
  // The nested counts are laid out flat, beside filePath. In a backup rich text is counted as text
  // too: 3 plain and 2 rich items give textItems 5, richTextItems 2 and exportedItems 5, so adding
  // the two text counts would count the rich items twice.
  return core::record("HistoryExportResult", core::field("filePath", &HistoryExportResult::file_path),
                      core::computed(
                          "exportedItems", +[](const HistoryExportResult& r) { return r.counts.exported_items; }),
                      core::computed(
                          "textItems", +[](const HistoryExportResult& r) { return r.counts.text_items; }),
                      core::computed(
                          "richTextItems", +[](const HistoryExportResult& r) { return r.counts.rich_text_items; }),
                      core::computed(
                          "imageItems", +[](const HistoryExportResult& r) { return r.counts.image_items; }),
                      core::computed(
                          "fileItems", +[](const HistoryExportResult& r) { return r.counts.file_items; }),
                      core::computed(
                          "imageFiles", +[](const HistoryExportResult& r) { return r.counts.image_files; }),
                      core::computed(
                          "totalBytes", +[](const HistoryExportResult& r) { return r.counts.total_bytes; }));
}
core::Json to_json_value(const HistoryExportResult& result);

struct HistoryImportResult {
  HistoryImportCounts counts;
  // Stays false unless the archive held a readable settings record and restore_settings_backup
  // reported it as restored.
  bool restored_settings = false;
  // Does not imply restored_settings: it is also true when the settings were found but unreadable.
  bool settings_included = false;
  // Holds a text whenever the settings were absent or unreadable; otherwise it is what
  // restore_settings_backup reported.
  std::vector<std::string> settings_warnings;
};

// The field names are what a reader of the JSON sees, so renaming a member is harmless but
// renaming a string changes the output.
constexpr auto describe(const HistoryImportResult*) {
  return core::record(
      "HistoryImportResult",
      core::computed(
          "importedItems", +[](const HistoryImportResult& r) { return r.counts.imported_items; }),
      core::computed(
          "importedTextItems", +[](const HistoryImportResult& r) { return r.counts.imported_text_items; }),
      core::computed(
          "importedRichTextItems", +[](const HistoryImportResult& r) { return r.counts.imported_rich_text_items; }),
      core::computed(
          "importedImageItems", +[](const HistoryImportResult& r) { return r.counts.imported_image_items; }),
      core::computed(
          "importedFileItems", +[](const HistoryImportResult& r) { return r.counts.imported_file_items; }),
      core::computed(
          "skippedDuplicates", +[](const HistoryImportResult& r) { return r.counts.skipped_duplicates; }),
      core::computed(
          "failedItems", +[](const HistoryImportResult& r) { return r.counts.failed_items; }),
      core::field("restoredSettings", &HistoryImportResult::restored_settings),
      core::field("settingsIncluded", &HistoryImportResult::settings_included),
      core::field("settingsWarnings", &HistoryImportResult::settings_warnings));
}
core::Json to_json_value(const HistoryImportResult& result);

// The extension rule: the text after the last "." of the last component,
// unless that dot is its first character. Kept when it equals `extension`
// without regard to ASCII case, otherwise replaced or appended; a path
// without a last component is returned unchanged.
std::filesystem::path with_extension_rule(const std::filesystem::path& path, std::string_view extension);
// Applies the extension the backup commands use, so a path that has been through here is left
// unchanged by their own rule.
std::filesystem::path ensure_encrypted_backup_extension(const std::filesystem::path& path);

// Both functions return views of string constants, which stay valid after the error is gone. A
// full disk is reported ahead of the kind.
std::string_view backup_export_error_message(const HistoryBackupError& error);
std::string_view backup_import_error_message(const HistoryBackupError& error);

HistoryExportResult history_export_result(const HistoryExportCounts& counts, const std::filesystem::path& path);

using ExportAnswer = core::Expected<HistoryExportResult, std::string>;

// The settings record goes into the backup whatever the scope. A file already at the final path is
// replaced, and that path has the extension rule applied, so a caller asking before overwriting
// must look at the name from ensure_encrypted_backup_extension.
ExportAnswer export_history_backup(storage::ClipboardRepository& repository, storage::SettingsRepository& settings,
                                   const std::string& scope, const std::string& file_path);
// The password is used as typed and wiped when the call ends.
ExportAnswer export_encrypted_history_backup(storage::ClipboardRepository& repository,
                                             storage::SettingsRepository& settings, const std::string& scope,
                                             const std::string& file_path, std::string password);
// Takes no settings repository: only history goes into this format, and the file name ends in
// "zip" in place of the backup extension.
ExportAnswer export_history_portable(storage::ClipboardRepository& repository, const std::string& scope,
                                     const std::string& file_path);
// Once the items are in, the answer is a success; every settings problem
// becomes a warning.
core::Expected<HistoryImportResult, std::string> import_history_backup(const SettingsRestoreEnvironment& environment,
                                                                       storage::ClipboardRepository& repository,
                                                                       storage::SettingsRepository& settings,
                                                                       const std::string& file_path,
                                                                       std::optional<std::string> password);

}  // namespace marlovent::backup
