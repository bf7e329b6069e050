/*
 * Carries out the translation commands: start a job, ask for its state, then copy, save or paste
 * the finished text. Starting checks the language, source text, runtime and model before the
 * manager receives the job, and the id in that job is what the later calls use. Copy, save and
 * paste each fetch the finished text from the manager anew, so they can be used in any order or
 * repeatedly while the manager still provides it. Errors leave here as Japanese messages.
 */
#include "ai/translation_commands.h"

#include "clipboard/clipboard_output.h"
#include "history/payloads.h"
#include "history/save_pipelines.h"

namespace marlovent::ai {

namespace {

using storage::ClipboardRepositoryError;

std::unexpected<std::string> message(std::string_view text) { return std::unexpected(std::string(text)); }

std::string store_message(const ClipboardRepositoryError& error) {
  return error.kind() == ClipboardRepositoryError::Kind::NotFound ? "翻訳できる履歴が見つかりませんでした"
                                                                  : "履歴を読み込めませんでした";
}

}  // namespace

core::Json to_json_value(const TranslationSaveResult& result) { return core::encode_record(result); }

// The language is checked first, so a bad target is refused before the repository is read.
core::Expected<LocalAiTranslationJob, std::string> start_local_ai_translation(TranslationManager& manager,
                                                                             LocalAiModelAccess& models,
                                                                             storage::ClipboardRepository& repository,
                                                                             std::int64_t id,
                                                                             std::string_view target_language) {
  auto language = parse_translation_target(target_language);
  if (!language) return message(translation_error_message(language.error()));
  auto text = history::read_item_text_content(repository, id);
  if (!text) return std::unexpected(store_message(text.error()));
  // The read can succeed and still hold no text, which is reported as a missing source and not as
  // a read failure.
  if (!*text) return message(translation_error_message(LocalTranslationError::MissingSource));
  auto executable = models.installed_llama_cli_path();
  if (!executable) {
    return message(executable.error() == RuntimeUnavailable::Unsupported ? "この環境では翻訳ランタイムを使用できません"
                                                                         : "翻訳ランタイムの準備が必要です");
  }
  auto model = models.ready_model_file_path();
  if (!model) return message("Gemma 4モデルのダウンロードが必要です");
  // The text is moved into the job, so it must not be used after this call.
  auto job = manager.start_translation_job(id, *language, std::move(**text), *executable, *model);
  if (!job) return message(translation_error_message(job.error()));
  return std::move(*job);
}

core::Expected<LocalAiTranslationJob, std::string> get_local_ai_translation_status(TranslationManager& manager,
                                                                                  std::uint64_t job_id) {
  auto job = manager.translation_job_status(job_id);
  if (!job) return message(translation_error_message(job.error()));
  return std::move(*job);
}

// If the manager cannot supply a finished text, its error is returned and the clipboard is left
// untouched.
core::Expected<void, std::string> copy_local_ai_translation_result(TranslationManager& manager,
                                                                  platform::Clipboard& clipboard,
                                                                  std::uint64_t job_id) {
  auto text = manager.finished_translation_text(job_id);
  if (!text) return message(translation_error_message(text.error()));
  history::ClipboardPayload payload{history::ClipboardPayload::Text{std::move(*text)}};
  if (!clipboard::set_clipboard_payload(clipboard, payload)) return message("翻訳結果をコピーできませんでした");
  return {};
}

core::Expected<TranslationSaveResult, std::string> save_local_ai_translation_result(
    TranslationManager& manager, storage::ClipboardRepository& repository, std::uint64_t job_id) {
  auto text = manager.finished_translation_text(job_id);
  if (!text) return message(translation_error_message(text.error()));
  auto saved = history::save_plain_text(repository, *text);
  if (!saved) return std::unexpected(store_message(saved.error()));
  // True only when the outcome is Saved. Any other successful outcome still returns a result, with
  // false in it, so callers must look at the value as well as at success.
  return TranslationSaveResult{*saved == history::SaveOutcome::Saved};
}

// Success means the paste went through; a text that was merely copied comes back as an error
// message.
core::Expected<void, std::string> paste_local_ai_translation_result(TranslationManager& manager,
                                                                   clipboard::PasteContext& paste,
                                                                   std::uint64_t job_id) {
  auto text = manager.finished_translation_text(job_id);
  if (!text) return message(translation_error_message(text.error()));
  auto pasted = clipboard::paste_plain_text(paste, *text, "local_ai_translation");
  if (!pasted) {
    // With no target to paste into, the message tells the user that the text was copied and can be
    // pasted by hand with Ctrl+V. Other failures get the general paste message.
    return message(pasted.error().kind() == clipboard::ClipboardOutputError::Kind::TargetUnavailable
                       ? "コピーしました。貼り付け先を選んでCtrl+Vしてください。"
                       : "翻訳結果を貼り付けできませんでした");
  }
  return {};
}

}  // namespace marlovent::ai
