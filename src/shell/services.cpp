/*
 * Opens the stores of one data folder and hands them out as shared objects, both in the returned
 * struct and in the registry. The steps run in order and the first failure returns its text, so
 * the registry is filled only after every store has opened.
 */
#include "shell/services.h"

#include "core/private_files.h"

namespace marlovent::shell {

std::expected<AppServices, std::string> open_app_services(const std::filesystem::path& data_dir,
                                                          platform::Platform platform) {
  // Without a registry from the caller, a fresh one is made and lives on in the returned services.
  return open_app_services(data_dir, platform, std::make_shared<core::StateRegistry>());
}

std::expected<AppServices, std::string> open_app_services(const std::filesystem::path& data_dir,
                                                          platform::Platform platform,
                                                          std::shared_ptr<core::StateRegistry> registry) {
  // The database is opened inside this folder, so the folder has to come first. The cause of a
  // failure is replaced by a fixed text.
  if (auto made = core::create_private_directories(data_dir); !made) {
    return std::unexpected(std::string("file system error"));
  }
  auto repository = storage::open_clipboard_repository(data_dir / kDatabaseFileName, platform.clock);
  if (!repository) return std::unexpected(std::string(repository.error().message()));
  // The settings are opened separately on the same database file as the clipboard repository.
  auto settings = storage::open_settings_repository(data_dir / kDatabaseFileName, platform.clock);
  if (!settings) return std::unexpected(std::string(settings.error().message()));
  auto embedding_models = search::new_embedding_model_manager(data_dir, platform.clock);
  if (!embedding_models) return std::unexpected(std::string(embedding_models.error().description()));

  // No error is returned from here on, so a failed call leaves the caller's registry without any
  // of these services.
  AppServices services;
  services.registry = std::move(registry);
  services.repository = std::make_shared<storage::ClipboardRepository>(std::move(*repository));
  services.registry->manage(services.repository);
  services.settings = std::make_shared<storage::SettingsRepository>(std::move(*settings));
  services.registry->manage(services.settings);
  services.embedding_models = std::make_shared<search::EmbeddingModelManager>(std::move(*embedding_models));
  services.registry->manage(services.embedding_models);
  services.paste_target =
      std::make_shared<clipboard::PasteTarget>(platform.desktop, platform.processes, platform.input, platform.clock);
  services.registry->manage(services.paste_target);
  return services;
}

}  // namespace marlovent::shell
