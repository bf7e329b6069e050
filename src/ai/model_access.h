#pragma once

#include "core/expected.h"
#include <filesystem>
#include <optional>
#include <string>

namespace marlovent::ai {

// Why there is no runtime executable: this platform has none, or it is not
// installed yet. The features answer different texts for the two.
enum class RuntimeUnavailable { Unsupported, NotInstalled };

// What the local AI features need from the model and runtime managers: the
// built-in model's readiness and the two paths a run starts from. Errors are
// the fixed texts the commands answer with.
class LocalAiModelAccess {
 public:
  LocalAiModelAccess() = default;
  LocalAiModelAccess(const LocalAiModelAccess&) = delete;
  LocalAiModelAccess& operator=(const LocalAiModelAccess&) = delete;
  virtual ~LocalAiModelAccess() = default;

  // Whether the built-in model's state is ready; the model-status message on
  // an error ("ローカルAIモデルの情報が見つかりませんでした", ...).
  virtual core::Expected<bool, std::string> model_ready() = 0;
  // The model file of role "model" when it is fully present.
  virtual std::optional<std::filesystem::path> ready_model_file_path() = 0;
  // The runtime executable when the runtime is installed.
  virtual core::Expected<std::filesystem::path, RuntimeUnavailable> installed_llama_cli_path() = 0;
};

}  // namespace marlovent::ai
