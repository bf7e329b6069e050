#pragma once

#include "settings/settings_records.h"
#include "storage/settings_repository.h"

namespace marlovent::settings {

using storage::SettingsRepository;
using storage::SettingsResult;

// Runs every getter in the record's field order, each taking the mutex on
// its own, so the record is not one snapshot. The first failing getter ends
// the read with its error; stored text never fails it.
SettingsResult<AppSettings> load_settings(SettingsRepository& repository);

// The two groups, each read under one hold of the mutex.
SettingsResult<InputRescueSettings> load_input_rescue_settings(SettingsRepository& repository);
SettingsResult<ImageSearchSettings> load_image_search_settings(SettingsRepository& repository);

}  // namespace marlovent::settings
