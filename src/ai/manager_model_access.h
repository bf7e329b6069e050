#pragma once

#include "core/expected.h"
#include <filesystem>
#include <optional>
#include <string>

#include "ai/model_access.h"
#include "ai/model_manager.h"
#include "ai/runtime_manager.h"

namespace marlovent::ai {

// Whether the built-in model's state is ready, read from its status; an
// unreadable status is the analysis commands' model-status message.
core::Expected<bool, std::string> built_in_model_ready(LocalAiModelManager& models);

// The features' view of the real managers: the downloaded model and the
// installed runtime. It holds the two managers only for one command call.
class ManagerModelAccess final : public LocalAiModelAccess {
 public:
  ManagerModelAccess(LocalAiModelManager& models, const LocalAiRuntimeManager& runtime)
      : models_(models), runtime_(runtime) {}

  core::Expected<bool, std::string> model_ready() override;
  std::optional<std::filesystem::path> ready_model_file_path() override;
  core::Expected<std::filesystem::path, RuntimeUnavailable> installed_llama_cli_path() override;

 private:
  LocalAiModelManager& models_;
  const LocalAiRuntimeManager& runtime_;
};

}  // namespace marlovent::ai
