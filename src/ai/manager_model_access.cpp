/*
 * Answers what the features ask about the built-in model and the runtime by passing each question
 * to one of the two managers. The managers' errors are narrowed on the way to a fixed text, an
 * empty optional or a RuntimeUnavailable value.
 */
#include "ai/manager_model_access.h"

#include "ai/model_catalogue.h"

namespace marlovent::ai {

core::Expected<bool, std::string> built_in_model_ready(LocalAiModelManager& models) {
  auto status = models.get_local_ai_model_status(LOCAL_AI_MODEL_ID);
  if (!status) {
    switch (status.error().kind()) {
      case LocalAiModelError::Kind::UnsupportedModel:
        return std::unexpected(std::string("ローカルAIモデルの情報が見つかりませんでした"));
      case LocalAiModelError::Kind::Lock:
        return std::unexpected(std::string("ローカルAIモデルの状態を更新できませんでした"));
      default:
        return std::unexpected(std::string("ローカルAIモデルの状態を読み込めませんでした"));
    }
  }
  // A status that was read but isn't Ready is a plain false; only an unreadable status is an
  // error.
  return status->state == LocalAiModelDownloadState::Ready;
}

core::Expected<bool, std::string> ManagerModelAccess::model_ready() { return built_in_model_ready(models_); }

std::optional<std::filesystem::path> ManagerModelAccess::ready_model_file_path() {
  auto path = models_.ready_model_file_path(LOCAL_AI_MODEL_ID, "model");
  if (!path) return std::nullopt;
  return std::move(*path);
}

core::Expected<std::filesystem::path, RuntimeUnavailable> ManagerModelAccess::installed_llama_cli_path() {
  auto path = runtime_.installed_llama_cli_path();
  if (!path) {
    // Any error kind but Unsupported is answered as NotInstalled.
    return std::unexpected(path.error().kind() == LocalAiLlamaRuntimeError::Kind::Unsupported
                               ? RuntimeUnavailable::Unsupported
                               : RuntimeUnavailable::NotInstalled);
  }
  return std::move(*path);
}

}  // namespace marlovent::ai
