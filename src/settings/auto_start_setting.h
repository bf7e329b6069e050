#pragma once

#include "core/expected.h"
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "platform/autostart.h"
#include "settings/settings_records.h"
#include "storage/settings_repository.h"

// The autostart switch, kept in step with the sign-in entry.
namespace marlovent::settings {

using storage::SettingsRepository;

// Writes or removes the sign-in entry for an executable.
using AutostartWriter =
    std::function<core::Expected<void, platform::AutostartRegistryError>(const std::filesystem::path&, bool enabled)>;
using AutoStartFailure = std::variant<storage::SettingsRepositoryError, platform::AutostartRegistryError>;

// The entry is changed first and undone last. When storing the switch or
// reading the record back fails after the entry was changed, both the entry
// and the stored switch are put back as they were before the call, so the
// two never disagree; the failure is answered.
core::Expected<AppSettings, AutoStartFailure> apply_auto_start_setting(SettingsRepository& repository,
                                                                      const std::filesystem::path& executable,
                                                                      const AutostartWriter& writer, bool wanted);

// The command body: every failure, a missing executable path included,
// answers one message chosen by the wanted value.
core::Expected<AppSettings, std::string> save_auto_start_enabled(SettingsRepository& repository,
                                                                const std::optional<std::filesystem::path>& executable,
                                                                const AutostartWriter& writer, bool enabled);

}  // namespace marlovent::settings
