#pragma once

#include <filesystem>
#include <optional>

#include "ai/model_access.h"

namespace marlovent::ai {

// The model and runtime as a test sets them: ready or not, installed or not.
class FakeModels final : public LocalAiModelAccess {
 public:
  bool ready = true;
  std::optional<std::filesystem::path> runtime;
  RuntimeUnavailable runtime_error = RuntimeUnavailable::NotInstalled;
  std::filesystem::path model = "/nonexistent/model.gguf";

  core::Expected<bool, std::string> model_ready() override { return ready; }
  std::optional<std::filesystem::path> ready_model_file_path() override {
    if (!ready) return std::nullopt;
    return model;
  }
  core::Expected<std::filesystem::path, RuntimeUnavailable> installed_llama_cli_path() override {
    if (!runtime) return std::unexpected(runtime_error);
    return *runtime;
  }
};

}  // namespace marlovent::ai
