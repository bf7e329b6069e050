/*
 * Runs the backup, export and import commands: each export turns a scope string and a path into a
 * checked plan, calls a writer, and translates a HistoryBackupError into one fixed Japanese
 * sentence. The two backups share export_backup and differ only in the writer they pass; the
 * portable export uses the same plan but carries no settings record and has messages of its own.
 * Import opens the archive once, then brings in the items and only then the settings, so a failure
 * among the items returns before the settings are touched.
 */
#include "backup/backup_commands.h"

#include "backup/encrypted_backup.h"
#include "backup/portable_export.h"
#include "core/utf8.h"

namespace marlovent::backup {
namespace {

using Kind = HistoryBackupError::Kind;

std::unexpected<std::string> refuse(std::string_view message) { return std::unexpected(std::string(message)); }

// Wipes the password however the command ends.
struct PasswordWipe {
  // A reference, so the string it names must be declared before the guard and outlive it.
  std::string& password;
  ~PasswordWipe() { wipe_string(password); }
};

// The checks every export shares before it writes: the scope, the file
// name rule and, for the two backups, the settings record.
struct ExportPlan {
  HistoryBackupScope scope;
  std::filesystem::path path;
};

// An unknown scope is refused here, before a settings record is built or a file is created. The
// path is only computed: whether it names a file at all is left to the writer, which answers
// InvalidDestination.
core::Expected<ExportPlan, std::string> plan_export(const std::string& scope, const std::string& file_path,
                                                    std::string_view extension) {
  const auto parsed = parse_history_backup_scope(scope);
  if (!parsed) return refuse(kBackupScopeMessage);
  return ExportPlan{*parsed, with_extension_rule(file_path, extension)};
}

// Write is called with the scope, the final path and the settings as JSON, and returns the counts
// or a HistoryBackupError.
template <class Write>
ExportAnswer export_backup(storage::SettingsRepository& settings, const std::string& scope,
                           const std::string& file_path, Write write) {
  auto plan = plan_export(scope, file_path, "marloventbackup");
  if (!plan) return std::unexpected(std::move(plan.error()));
  // Built before the writer runs, so a failure here leaves a file already at the destination as it
  // was.
  auto record = build_settings_backup(settings);
  if (!record) return refuse(kBackupCreateFailedMessage);
  auto counts = write(plan->scope, plan->path, to_json_value(*record));
  if (!counts) return refuse(backup_export_error_message(counts.error()));
  return history_export_result(*counts, plan->path);
}

}  // namespace

core::Json to_json_value(const HistoryExportResult& result) { return core::encode_record(result); }

core::Json to_json_value(const HistoryImportResult& result) { return core::encode_record(result); }

std::filesystem::path with_extension_rule(const std::filesystem::path& path, std::string_view extension) {
  const std::string name = path.filename().string();
  // Nothing to rename here; the unchanged path later fails has_file_name in write_history_backup,
  // where appending would have made a file out of "..".
  if (name.empty() || name == "." || name == "..") return path;
  const auto dot = name.rfind('.');
  std::string renamed;
  // For "marloventbackup", "notes.zip" has its last dot at 5, keeps "notes." and becomes
  // "notes.marloventbackup". ".hidden" has it at 0, which counts as part of the name, and becomes
  // ".hidden.marloventbackup".
  if (dot != std::string::npos && dot != 0) {
    if (core::ascii_iequals(std::string_view(name).substr(dot + 1), extension)) return path;
    renamed = name.substr(0, dot + 1);
  } else {
    renamed = name + ".";
  }
  renamed += extension;
  return path.parent_path() / renamed;
}

std::filesystem::path ensure_encrypted_backup_extension(const std::filesystem::path& path) {
  return with_extension_rule(path, "marloventbackup");
}

std::string_view backup_export_error_message(const HistoryBackupError& error) {
  // Tested before the kind, because a full disk can arrive as Repository, Database or Io, which
  // the switch below would give the general message.
  if (is_disk_full(error)) return kBackupCreateDiskFullMessage;
  switch (error.kind()) {
    case Kind::InvalidDestination: return "バックアップの保存先を確認してください";
    case Kind::PasswordRequired: return "暗号化バックアップのパスワードを入力してください";
    case Kind::EncryptionFailed: return "暗号化バックアップを作成できませんでした";
    default: return kBackupCreateFailedMessage;
  }
}

std::string_view backup_import_error_message(const HistoryBackupError& error) {
  if (is_disk_full(error)) return kBackupImportDiskFullMessage;
  // An oversized entry has the kind InvalidBackup, so the switch would call it an unsupported
  // format if this test came later.
  if (error.entry_too_large_error()) return kBackupTooLargeMessage;
  switch (error.kind()) {
    case Kind::Zip:
    case Kind::Json:
    case Kind::InvalidBackup:
    case Kind::InvalidItem: return "対応していないバックアップ形式です";
    case Kind::PasswordRequired: return "暗号化バックアップのパスワードを入力してください";
    case Kind::DecryptionFailed: return "パスワードが正しくないか、バックアップを復号できませんでした";
    default: return "バックアップを読み込めませんでした";
  }
}

HistoryExportResult history_export_result(const HistoryExportCounts& counts, const std::filesystem::path& path) {
  // A path may hold bytes that are not valid UTF-8, and the answer is turned into JSON. The text
  // is therefore for showing and may differ from the real path.
  return HistoryExportResult{core::to_valid_utf8_lossy(path.string()), counts};
}

ExportAnswer export_history_backup(storage::ClipboardRepository& repository, storage::SettingsRepository& settings,
                                   const std::string& scope, const std::string& file_path) {
  return export_backup(settings, scope, file_path,
                       [&](HistoryBackupScope selected, const std::filesystem::path& path, const core::Json& record) {
                         return write_history_backup(repository, selected, path, record);
                       });
}

ExportAnswer export_encrypted_history_backup(storage::ClipboardRepository& repository,
                                             storage::SettingsRepository& settings, const std::string& scope,
                                             const std::string& file_path, std::string password) {
  // Wipes this function's own copy of the password; a copy the caller keeps is not affected. The
  // lambda below borrows the same string, which works because export_backup calls it before
  // returning, ahead of the wipe.
  const PasswordWipe wipe{password};
  return export_backup(settings, scope, file_path,
                       [&](HistoryBackupScope selected, const std::filesystem::path& path, const core::Json& record) {
                         return write_encrypted_history_backup(repository, selected, path, record, password);
                       });
}

ExportAnswer export_history_portable(storage::ClipboardRepository& repository, const std::string& scope,
                                     const std::string& file_path) {
  auto plan = plan_export(scope, file_path, "zip");
  if (!plan) return std::unexpected(std::move(plan.error()));
  auto counts = write_portable_export(repository, plan->scope, plan->path);
  if (!counts) {
    // The disk test comes first here too; of the remaining kinds only InvalidDestination gets a
    // message of its own.
    if (is_disk_full(counts.error())) return refuse(kPortableDiskFullMessage);
    return refuse(counts.error().kind() == Kind::InvalidDestination ? kPortableDestinationMessage
                                                                    : kPortableFailedMessage);
  }
  return history_export_result(*counts, plan->path);
}

core::Expected<HistoryImportResult, std::string> import_history_backup(const SettingsRestoreEnvironment& environment,
                                                                       storage::ClipboardRepository& repository,
                                                                       storage::SettingsRepository& settings,
                                                                       const std::string& file_path,
                                                                       std::optional<std::string> password) {
  // Gives the guard a string to bind to when no password came. Both arms of the conditional are
  // std::string lvalues, so with a password the guard names the one inside the optional, not a
  // temporary copy.
  std::string unused;
  const PasswordWipe wipe{password ? *password : unused};
  // Opened once for both halves: a sealed file costs its key derivation and
  // a decryption of the whole archive at every opening.
  auto backup = open_checked_backup(file_path, password, backup_scratch_folder(repository));
  if (!backup) return refuse(backup_import_error_message(backup.error()));
  auto counts = import_history_items(repository, *backup);
  // The last point where the import can fail as a whole; from here on a result is returned.
  if (!counts) return refuse(backup_import_error_message(counts.error()));
  HistoryImportResult result;
  result.counts = *counts;
  auto read = read_settings_backup(backup->archive);
  // The read itself failed, so settings_included stays false, while the Unreadable state below
  // sets it to true. The warning is the same for both.
  if (!read) {
    result.settings_warnings.emplace_back(kSettingsUnreadableWarning);
    return result;
  }
  switch (read->state) {
    case SettingsBackupRead::State::Absent: result.settings_warnings.emplace_back(kSettingsAbsentWarning); break;
    case SettingsBackupRead::State::Unreadable:
      result.settings_included = true;
      result.settings_warnings.emplace_back(kSettingsUnreadableWarning);
      break;
    case SettingsBackupRead::State::Present: {
      // The record is dereferenced only in the Present state.
      auto outcome = restore_settings_backup(settings, *read->record, environment);
      result.settings_included = outcome.settings_included;
      result.restored_settings = outcome.restored_settings;
      result.settings_warnings = std::move(outcome.settings_warnings);
      break;
    }
  }
  return result;
}

}  // namespace marlovent::backup
