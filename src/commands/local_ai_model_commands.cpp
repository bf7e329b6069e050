/*
 * Adds the rows that manage the local AI model and the llama runtime. Two small builders do the
 * shared work: one wraps an operation that takes a model id, the other a runtime method without
 * arguments. Both run the operation on the manager supplied with the call, then move out its
 * status or turn its error into message text.
 */
#include "core/expected.h"
#include <string>
#include <utility>
#include <vector>

#include "ai/model_manager.h"
#include "ai/runtime_manager.h"
#include "commands/command_table.h"

namespace marlovent::commands {
namespace {

using ai::LocalAiModelManager;

constexpr const char* kModelFailure = "ローカルAIモデルを処理できませんでした";

// Takes the result as an rvalue so that the status can be moved into the answer instead of copied.
core::Expected<ai::LocalAiModelStatus, std::string> with_model_message(
    ai::LocalAiModelResult<ai::LocalAiModelStatus>&& result) {
  if (!result) return std::unexpected(ai::local_ai_model_error_message(result.error()));
  return std::move(*result);
}

// The model rows differ only in the manager operation they call.
template <class Operation>
CommandBinding model_command(std::string name, Operation operation) {
  return make_command(
      std::move(name), kModelFailure,
      [operation](LocalAiModelManager& models, std::string model_id) {
        // The operations take the id as a string_view into model_id, which lasts only for this
        // call, so an operation that works on afterwards needs its own copy.
        return with_model_message(operation(models, model_id));
      },
      service<LocalAiModelManager>("modelManager"), arg<std::string>("modelId"));
}

using RuntimeOperation =
    ai::LocalAiLlamaRuntimeResult<ai::LocalAiLlamaRuntimeStatus> (ai::LocalAiRuntimeManager::*)();

CommandBinding runtime_command(std::string name, RuntimeOperation operation) {
  return make_command(
      std::move(name), "ローカル翻訳ランタイムを準備できませんでした",
      [operation](ai::LocalAiRuntimeManager& runtime)
          -> core::Expected<ai::LocalAiLlamaRuntimeStatus, std::string> {
        // The stored method pointer is applied to the runtime manager of this call; the row itself
        // holds no manager.
        auto result = (runtime.*operation)();
        if (!result) return std::unexpected(ai::llama_runtime_error_message(result.error()));
        return std::move(*result);
      },
      service<ai::LocalAiRuntimeManager>("runtimeManager"));
}

}  // namespace

void add_local_ai_model_commands(std::vector<CommandBinding>& table, const platform::Platform& platform) {
  table.push_back(model_command("get_local_ai_model_status", [](LocalAiModelManager& m, std::string_view id) {
    return m.get_local_ai_model_status(id);
  }));
  table.push_back(model_command("download_local_ai_model", [](LocalAiModelManager& m, std::string_view id) {
    return m.download_local_ai_model(id);
  }));
  table.push_back(model_command("cancel_local_ai_model_download", [](LocalAiModelManager& m, std::string_view id) {
    return m.cancel_local_ai_model_download(id);
  }));
  // The one row here that needs the platform: it keeps a reference to the shell, which must
  // therefore outlive the table.
  table.push_back(model_command("open_local_ai_model_folder",
                                [&shell = platform.shell](LocalAiModelManager& m, std::string_view id) {
                                  return m.open_local_ai_model_folder(shell, id);
                                }));
  table.push_back(runtime_command("get_local_ai_llama_runtime_status",
                                  &ai::LocalAiRuntimeManager::get_local_ai_llama_runtime_status));
  table.push_back(runtime_command("prepare_local_ai_llama_runtime",
                                  &ai::LocalAiRuntimeManager::prepare_local_ai_llama_runtime));
}

}  // namespace marlovent::commands
