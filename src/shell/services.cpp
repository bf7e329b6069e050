#include "shell/services.h"

#include "core/private_files.h"

namespace marlovent::shell {

std::expected<AppServices, std::string> open_app_services(const std::filesystem::path& data_dir,
                                                          platform::Platform platform) {
  if (auto made = core::create_private_directories(data_dir); !made) {
    return std::unexpected(std::string("file system error"));
  }
  auto repository = storage::open_clipboard_repository(data_dir / kDatabaseFileName, platform.clock);
  if (!repository) return std::unexpected(std::string(repository.error().message()));
  auto settings = storage::open_settings_repository(data_dir / kDatabaseFileName, platform.clock);
  if (!settings) return std::unexpected(std::string(settings.error().message()));

  AppServices services;
  services.registry = std::make_shared<commands::StateRegistry>();
  services.repository = std::make_shared<storage::ClipboardRepository>(std::move(*repository));
  services.registry->manage(services.repository);
  services.settings = std::make_shared<storage::SettingsRepository>(std::move(*settings));
  services.registry->manage(services.settings);
  return services;
}

}  // namespace marlovent::shell
