// The local AI features: the analysis queue, translation of a history item
// and snippet drafts; with them the two rows of other groups that reach the
// analysis queue (the model's deletion and the embedding batches).

#include <cstdint>
#include "core/expected.h"
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "ai/analysis_commands.h"
#include "ai/analysis_queue.h"
#include "ai/manager_model_access.h"
#include "ai/model_manager.h"
#include "ai/runtime_manager.h"
#include "ai/snippet_drafting.h"
#include "ai/translation_commands.h"
#include "ai/translation_manager.h"
#include "commands/command_table.h"
#include "commands/paste_app.h"
#include "search/embedding_model_manager.h"
#include "search/semantic_embeddings.h"
#include "settings/load_settings.h"
#include "snippets/snippet_store.h"
#include "storage/clipboard_repository.h"
#include "storage/settings_repository.h"

namespace marlovent::commands {
namespace {

using ai::LocalAiManager;
using ai::LocalAiModelManager;
using ai::LocalAiRuntimeManager;
using ai::LocalAiStatus;
using ai::TranslationManager;
using search::EmbeddingModelManager;
using storage::ClipboardRepository;
using storage::SettingsRepository;

// These texts go with the rows below as their failure texts. The translation and draft texts also
// tell the user that the history was left unchanged, so new failure paths in those commands must
// keep to that.
constexpr const char* kAnalysisFailure = "ローカルAIの状態を更新できませんでした";
constexpr const char* kTranslationFailure = "ローカル翻訳に失敗しました。元の履歴は変更していません";
constexpr const char* kDraftFailure = "AIスニペット候補を生成できませんでした。履歴は変更されていません";
constexpr const char* kModelFailure = "ローカルAIモデルを処理できませんでした";
// Used twice: as the failure text of the embedding row, and as the answer when the worker does not
// accept the model's readiness.
constexpr const char* kSemanticWorkerFailure = "semantic search worker status unavailable";

// Where the prompt files of indexing and drafting go: a private folder of
// ours inside the system's temporary folder (TMPDIR, else /tmp).
std::filesystem::path system_temp_folder() {
  // The overload with an error code reports a failure instead of throwing. If TMPDIR names a
  // folder that does not exist, error is set and /tmp is returned. Only the parent folder is found
  // here; nothing is created.
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) return "/tmp";
  return folder;
}

// The rows that queue or resume work: the five services, then their own
// arguments. The body sees them as the analysis services of this one call,
// over the real model and runtime.
template <class Body, class... Args>
CommandBinding analysis_command(std::string name, const platform::Platform& platform, Body body, Args... args) {
  // Each of Args is a parameter description with a Value type, and its value follows the five
  // services in the lambda. For set_local_ai_paused, Args is the one description of paused, so the
  // lambda takes five services and a bool, and the body sees the bundled services and that bool.
  // The service descriptions must stay in the order of the lambda's parameters. The body is called
  // through a const closure, so it cannot be a mutable lambda.
  return make_command(
      std::move(name), kAnalysisFailure,
      [&processes = platform.processes, &clock = platform.clock, body](
          LocalAiManager& manager, LocalAiRuntimeManager& runtime, LocalAiModelManager& models,
          ClipboardRepository& clipboard, SettingsRepository& settings_repository, typename Args::Value... values) {
        // Both objects live on the stack of this call, and access comes first because services is
        // built from it. A body must not keep a reference to either beyond its return.
        ai::ManagerModelAccess access(models, runtime);
        ai::AnalysisServices services{manager, access, clipboard, settings_repository, processes, clock,
                                      system_temp_folder()};
        return body(services, std::move(values)...);
      },
      service<LocalAiManager>("manager"), service<LocalAiRuntimeManager>("runtimeManager"),
      service<LocalAiModelManager>("modelManager"), service<ClipboardRepository>("clipboardRepository"),
      service<SettingsRepository>("settingsRepository"), args...);
}

// Turns a worker result into a command answer. Disabled has its own message; every other state
// error gets the state lock message, so a newly added error would be reported that way until it is
// given a case here.
ai::AiCommandResult<LocalAiStatus> worker_answer(ai::LocalAiStateResult<LocalAiStatus>&& result) {
  if (!result) {
    return std::unexpected(
        std::string(result.error() == ai::LocalAiStateError::Disabled ? ai::kDisabledMessage : ai::kStateLockMessage));
  }
  return std::move(*result);
}

// The rows without the store or the runtime read the settings, then change
// or report the worker alone.
template <class Operation>
ai::AiCommandResult<LocalAiStatus> with_worker_settings(SettingsRepository& repository, Operation operation) {
  // The settings are read afresh on each call, so the worker acts on what is stored now. If they
  // cannot be read, the operation does not run and a fixed message replaces the storage error.
  auto loaded = settings::load_settings(repository);
  if (!loaded) return std::unexpected(std::string(ai::kSettingsMessage));
  return operation(*loaded);
}

using WorkerOperation = ai::LocalAiStateResult<LocalAiStatus> (LocalAiManager::*)(const settings::AppSettings&);

// Builds a row from a pointer to a LocalAiManager method that takes the settings. The pointer is
// copied into the row and applied to the manager supplied with each call, so another operation of
// this shape needs just one more line in the table.
CommandBinding worker_command(std::string name, WorkerOperation operation) {
  return make_command(
      std::move(name), kAnalysisFailure,
      [operation](LocalAiManager& manager, SettingsRepository& repository) {
        return with_worker_settings(repository, [&](const settings::AppSettings& loaded) {
          return worker_answer((manager.*operation)(loaded));
        });
      },
      service<LocalAiManager>("manager"), service<SettingsRepository>("settingsRepository"));
}

// The stored snippets' trigger keys, enabled or not, for the draft's check
// that its trigger is still free.
storage::RepositoryResult<ai::ExistingTriggers> stored_snippet_triggers(ClipboardRepository& repository) {
  // A failed listing is passed on as an error and not as an empty list, which would make every
  // trigger look free.
  auto listed = snippets::list_all_snippets(repository);
  if (!listed) return std::unexpected(std::move(listed.error()));
  ai::ExistingTriggers existing;
  for (const auto& snippet : *listed) {
    // The normalized form wins when both are present, and a snippet with neither is skipped. Three
    // snippets, one with a normalized trigger, one with just a raw trigger and one with none, thus
    // give two entries.
    if (snippet.trigger_normalized) {
      existing.triggers.push_back(*snippet.trigger_normalized);
    } else if (snippet.trigger) {
      existing.triggers.push_back(*snippet.trigger);
    }
  }
  return existing;
}

// Why no embedding batch runs now, checked in this order; none when one may.
std::optional<std::string_view> embedding_batch_refusal(const settings::AppSettings& loaded,
                                                        const LocalAiStatus& worker, bool model_ready) {
  // The first match decides the reported reason: with processing paused and two jobs queued, the
  // answer is local_ai_paused and not local_ai_busy. The views point to string literals, so they
  // stay valid after the return.
  if (!loaded.local_ai_enabled) return "local_ai_disabled";
  if (!loaded.semantic_search_enabled) return "semantic_search_disabled";
  if (loaded.local_ai_paused) return "local_ai_paused";
  if (worker.active_job || worker.queue_length > 0) return "local_ai_busy";
  if (!model_ready) return "local_ai_model_not_ready";
  return std::nullopt;
}

// Runs one embedding batch within the call, provided the analysis worker is idle and the settings
// allow it. Failures to read the settings, the model state or the worker are errors with fixed
// texts, whereas a refusal is a successful answer that carries its reason.
core::Expected<search::SemanticEmbeddingBatchStatus, std::string> queue_auto_semantic_search_embeddings(
    LocalAiManager& worker, LocalAiModelManager& models, ClipboardRepository& repository,
    EmbeddingModelManager& embeddings, SettingsRepository& settings_repository, std::uint64_t limit) {
  auto loaded = settings::load_settings(settings_repository);
  if (!loaded) return std::unexpected(std::string("semantic search worker settings unavailable"));
  auto ready = ai::built_in_model_ready(models);
  if (!ready) return std::unexpected(std::string("semantic search worker model status unavailable"));
  // Tells the worker about the model and gets back the status that the refusal check needs. This
  // comes before the settings switches are looked at, so a failure here is answered as an error
  // even where a refusal would have applied.
  auto status = worker.set_model_ready(*ready, *loaded);
  if (!status) return std::unexpected(std::string(kSemanticWorkerFailure));
  if (auto refusal = embedding_batch_refusal(*loaded, *status, *ready)) {
    // The requested limit goes into the stopped status too, next to the reason.
    return search::semantic_embedding_batch_stopped(limit, *refusal);
  }
  auto batch = search::run_semantic_embedding_batch(repository, embeddings, limit);
  if (!batch) return std::unexpected(search::semantic_embedding_error_message(batch.error()));
  return std::move(*batch);
}

}  // namespace

// The rows capture platform services by reference or through a copy of the platform, so the
// objects behind it must outlive the table. Building a row only stores its body; the work starts
// when the command is called.
void add_local_ai_feature_commands(std::vector<CommandBinding>& table, const platform::Platform& platform) {
  table.push_back(worker_command("cancel_local_ai_processing", &LocalAiManager::cancel_all_jobs));
  table.push_back(worker_command("unload_local_ai_model", &LocalAiManager::mark_model_unloaded));
  table.push_back(make_command(
      "get_local_ai_runtime_status", kAnalysisFailure,
      [](LocalAiManager& manager, LocalAiModelManager& models, SettingsRepository& repository) {
        // More than a plain read: the model's readiness is checked and handed to the worker, and
        // the status that comes back is the answer. If the check itself fails, its own message is
        // returned and the worker is left as it was.
        return with_worker_settings(
            repository, [&](const settings::AppSettings& loaded) -> ai::AiCommandResult<LocalAiStatus> {
              auto ready = ai::built_in_model_ready(models);
              if (!ready) return std::unexpected(std::move(ready.error()));
              return worker_answer(manager.set_model_ready(*ready, loaded));
            });
      },
      service<LocalAiManager>("manager"), service<LocalAiModelManager>("modelManager"),
      service<SettingsRepository>("settingsRepository")));

  table.push_back(analysis_command(
      "set_local_ai_paused", platform,
      [](ai::AnalysisServices& services, bool paused) { return ai::set_local_ai_paused(services, paused); },
      arg<bool>("paused")));
  table.push_back(analysis_command(
      "queue_local_ai_analysis", platform,
      [](ai::AnalysisServices& services, std::int64_t id, std::optional<bool> force) {
        // A call that leaves out force is treated as force = false.
        return ai::queue_local_ai_analysis(services, id, force.value_or(false));
      },
      arg<std::int64_t>("id"), arg<std::optional<bool>>("force")));
  table.push_back(analysis_command(
      "queue_auto_local_ai_analysis", platform,
      [](ai::AnalysisServices& services, std::uint64_t limit) {
        return ai::queue_auto_local_ai_analysis(services, limit);
      },
      arg<std::uint64_t>("limit")));

  table.push_back(make_command(
      "generate_local_ai_snippet_draft", kDraftFailure,
      [&processes = platform.processes, &clock = platform.clock](
          LocalAiRuntimeManager& runtime, LocalAiModelManager& models, ClipboardRepository& clipboard,
          SettingsRepository& settings_repository, std::int64_t id) {
        // This row asks for no LocalAiManager, so drafting is not given the analysis queue. The
        // trigger list is passed as a function and is read only when the drafting code calls it.
        // That function refers to clipboard, which is good for this call and must not be used
        // after it.
        ai::ManagerModelAccess access(models, runtime);
        ai::SnippetDraftServices services{access,
                                          clipboard,
                                          settings_repository,
                                          [&clipboard] { return stored_snippet_triggers(clipboard); },
                                          processes,
                                          clock,
                                          system_temp_folder()};
        return ai::generate_local_ai_snippet_draft(services, id);
      },
      service<LocalAiRuntimeManager>("runtimeManager"), service<LocalAiModelManager>("modelManager"),
      service<ClipboardRepository>("clipboardRepository"), service<SettingsRepository>("settingsRepository"),
      arg<std::int64_t>("id")));

  table.push_back(make_command(
      "start_local_ai_translation", kTranslationFailure,
      [](TranslationManager& translations, LocalAiRuntimeManager& runtime, LocalAiModelManager& models,
         ClipboardRepository& clipboard, std::int64_t id, std::string target_language) {
        // This object ends with the call, so work that goes on after the answer must not hold a
        // reference to it.
        ai::ManagerModelAccess access(models, runtime);
        return ai::start_local_ai_translation(translations, access, clipboard, id, target_language);
      },
      service<TranslationManager>("translationManager"), service<LocalAiRuntimeManager>("runtimeManager"),
      service<LocalAiModelManager>("modelManager"), service<ClipboardRepository>("clipboardRepository"),
      arg<std::int64_t>("id"), arg<std::string>("targetLanguage")));
  // The remaining translation rows find their translation by jobId in the TranslationManager, so
  // they take neither the model nor the runtime.
  table.push_back(make_command(
      "get_local_ai_translation_status", kTranslationFailure,
      [](TranslationManager& translations, std::uint64_t job_id) {
        return ai::get_local_ai_translation_status(translations, job_id);
      },
      service<TranslationManager>("translationManager"), arg<std::uint64_t>("jobId")));
  table.push_back(make_command(
      "copy_local_ai_translation_result", kTranslationFailure,
      [&clip = platform.clipboard](TranslationManager& translations, std::uint64_t job_id) {
        return ai::copy_local_ai_translation_result(translations, clip, job_id);
      },
      service<TranslationManager>("translationManager"), arg<std::uint64_t>("jobId")));
  table.push_back(make_command(
      "save_local_ai_translation_result", kTranslationFailure,
      [](TranslationManager& translations, ClipboardRepository& clipboard, std::uint64_t job_id) {
        return ai::save_local_ai_translation_result(translations, clipboard, job_id);
      },
      service<TranslationManager>("translationManager"), service<ClipboardRepository>("clipboardRepository"),
      arg<std::uint64_t>("jobId")));
  table.push_back(make_command(
      "paste_local_ai_translation_result", kTranslationFailure,
      [platform](const PasteApp::Value& app, TranslationManager& translations,
                 std::uint64_t job_id) -> core::Expected<void, std::string> {
        // Without the program's windows there is nothing to paste from: a
        // window failure, as the paste itself would report it.
        if (!app.target || !app.windows) return std::unexpected(std::string("翻訳結果を貼り付けできませんでした"));
        // Built only after the check above, since it dereferences both pointers. The shared
        // pointers in app keep the target and the windows alive while the paste runs.
        clipboard::PasteContext context{platform.clipboard, platform.input, platform.clock, *app.target,
                                        *app.windows};
        return ai::paste_local_ai_translation_result(translations, context, job_id);
      },
      PasteApp{}, service<TranslationManager>("translationManager"), arg<std::uint64_t>("jobId")));

  // The deletion of the model stops the analysis queue first, whatever the
  // deletion then answers.
  table.push_back(make_command(
      "delete_local_ai_model", kModelFailure,
      [](LocalAiModelManager& models, LocalAiManager& worker, SettingsRepository& repository, std::string model_id) {
        // The callback gets the settings from the deletion, cancels the jobs first and then marks
        // the model as unloaded. Both results are dropped on purpose: a worker that refuses either
        // step must neither stop the deletion nor change its answer.
        return ai::delete_local_ai_model(models, repository, model_id, [&worker](const settings::AppSettings& loaded) {
          (void)worker.cancel_all_jobs(loaded);
          (void)worker.mark_model_unloaded(loaded);
        });
      },
      service<LocalAiModelManager>("modelManager"), service<LocalAiManager>("localAiManager"),
      service<SettingsRepository>("settingsRepository"), arg<std::string>("modelId")));

  // The function is passed without a lambda, so these descriptions must follow its parameter list
  // exactly: worker, models, repository, embeddings, settings, limit.
  table.push_back(make_command("queue_auto_semantic_search_embeddings", kSemanticWorkerFailure,
                               queue_auto_semantic_search_embeddings, service<LocalAiManager>("localAiManager"),
                               service<LocalAiModelManager>("localAiModelManager"),
                               service<ClipboardRepository>("clipboardRepository"),
                               service<EmbeddingModelManager>("embeddingModelManager"),
                               service<SettingsRepository>("settingsRepository"), arg<std::uint64_t>("limit")));
}

}  // namespace marlovent::commands
