/*
 * Declares the functions that start a translation job, ask for its state, and copy, paste or save
 * its text, each returning a plain message string on failure. Starting yields a
 * LocalAiTranslationJob, and its job_id is what the other calls take to name the job.
 * TranslationManager keeps one job at a time, so an id stops finding its job there once a later
 * start has replaced it.
 */
#pragma once

#include <cstdint>
#include "core/expected.h"
#include <string>
#include <string_view>

#include "ai/model_access.h"
#include "ai/translation_manager.h"
#include "clipboard/paste_engine.h"
#include "platform/clipboard.h"
#include "storage/clipboard_repository.h"
#include "core/record_fields.h"

namespace marlovent::ai {

struct TranslationSaveResult {
  bool saved = false;
};

// The unnamed pointer only selects this overload by type; "saved" is the name the record carries
// for the member, independent of the C++ name.
constexpr auto describe(const TranslationSaveResult*) {
  return core::record(
      "TranslationSaveResult",
      core::field("saved", &TranslationSaveResult::saved));
}
core::Json to_json_value(const TranslationSaveResult& result);

// The bodies of the translation commands; each failure is one message text.
core::Expected<LocalAiTranslationJob, std::string> start_local_ai_translation(TranslationManager& manager,
                                                                             LocalAiModelAccess& models,
                                                                             storage::ClipboardRepository& repository,
                                                                             std::int64_t id,
                                                                             std::string_view target_language);
core::Expected<LocalAiTranslationJob, std::string> get_local_ai_translation_status(TranslationManager& manager,
                                                                                  std::uint64_t job_id);
core::Expected<void, std::string> copy_local_ai_translation_result(TranslationManager& manager,
                                                                  platform::Clipboard& clipboard, std::uint64_t job_id);
// Success still carries a flag, so a caller has to look at saved as well as at the Expected.
core::Expected<TranslationSaveResult, std::string> save_local_ai_translation_result(
    TranslationManager& manager, storage::ClipboardRepository& repository, std::uint64_t job_id);
core::Expected<void, std::string> paste_local_ai_translation_result(TranslationManager& manager,
                                                                   clipboard::PasteContext& paste,
                                                                   std::uint64_t job_id);

}  // namespace marlovent::ai
