#pragma once

#include "core/expected.h"
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "ai/model_manager.h"
#include "ai/runtime_manager.h"
#include "ai/analysis_queue.h"
#include "ai/translation_manager.h"
#include "clipboard/paste_target.h"
#include "core/state_registry.h"
#include "platform/platform.h"
#include "search/embedding_model_manager.h"
#include "snippets/expansion_cache.h"
#include "snippets/expansion_manager.h"
#include "storage/clipboard_repository.h"
#include "storage/settings_repository.h"

namespace marlovent::shell {

// The name of the database file inside the application data folder.
inline constexpr const char* kDatabaseFileName = "marlovent.sqlite3";

// The shared services over one application data folder, registered by type
// for the command layer. Setup, the invoke tool and the tests build them the
// same way, so a command behaves alike in all three.
struct AppServices {
  std::shared_ptr<core::StateRegistry> registry;
  std::shared_ptr<storage::ClipboardRepository> repository;
  std::shared_ptr<storage::SettingsRepository> settings;
  std::shared_ptr<ai::LocalAiRuntimeManager> runtime_manager;
  std::shared_ptr<ai::LocalAiModelManager> model_manager;
  std::shared_ptr<search::EmbeddingModelManager> embedding_models;
  // The window a paste goes back to, recorded by the global shortcuts.
  std::shared_ptr<clipboard::PasteTarget> paste_target;
  // The analysis queue in its initial state, and the translation jobs with
  // their prompt folder; both live as long as the process.
  std::shared_ptr<ai::LocalAiManager> local_ai;
  std::shared_ptr<ai::TranslationManager> translations;
  // Filled from the store at the open; a failed fill leaves it empty.
  std::shared_ptr<snippets::TextExpansionCache> text_expansion_cache;
  std::shared_ptr<snippets::TextExpansionManager> text_expansion_manager;
};

// Where the local AI downloads come from. The program always uses the
// built-in values; only tests point them at a server of their own.
struct LocalAiSources {
  std::string model_manifest_json = ai::BUILTIN_MODEL_MANIFEST_JSON();
  ai::LlamaRuntimeDescriptor runtime = ai::default_llama_runtime();
  net::HttpsSettings https{};
};

// Creates the data folder (0700) when missing and opens the stores in it.
// The error text is the failing service's display text.
// Every service takes its time and desktop facilities from `platform`,
// which must outlive the services.
core::Expected<AppServices, std::string> open_app_services(const std::filesystem::path& data_dir,
                                                           platform::Platform platform);
// The same, registering into `registry`: the host's, which exists before
// setup opens the stores, so the dispatcher can be made up front.
core::Expected<AppServices, std::string> open_app_services(const std::filesystem::path& data_dir,
                                                           platform::Platform platform,
                                                           std::shared_ptr<core::StateRegistry> registry,
                                                           const LocalAiSources& local_ai = {});

// The line a start prints first when its data folder cannot be written
// (a read-only file system, no permission, a full disk): the history then
// opens for reading only, and this says why. None when it can be written.
std::optional<std::string> read_only_start_line(const std::filesystem::path& data_dir);

// Why the data folder could not be made, for the start-up failure line:
// a full disk says so.
std::string data_folder_error_text(const std::error_code& error, const std::filesystem::path& data_dir);

}  // namespace marlovent::shell
