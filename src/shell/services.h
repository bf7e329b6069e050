#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "clipboard/paste_target.h"
#include "core/state_registry.h"
#include "platform/platform.h"
#include "search/embedding_model_manager.h"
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
  std::shared_ptr<search::EmbeddingModelManager> embedding_models;
  // The window a paste goes back to, recorded by the global shortcuts.
  std::shared_ptr<clipboard::PasteTarget> paste_target;
};

// Creates the data folder (0700) when missing and opens the stores in it.
// The error text is the failing service's display text.
// Every service takes its time and desktop facilities from `platform`,
// which must outlive the services.
std::expected<AppServices, std::string> open_app_services(const std::filesystem::path& data_dir,
                                                          platform::Platform platform);
// The same, registering into `registry`: the host's, which exists before
// setup opens the stores, so the dispatcher can be made up front.
std::expected<AppServices, std::string> open_app_services(const std::filesystem::path& data_dir,
                                                          platform::Platform platform,
                                                          std::shared_ptr<core::StateRegistry> registry);

}  // namespace marlovent::shell
