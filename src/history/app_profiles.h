#pragma once

// The store-side reads of the per-application clipboard profiles (setting
// app_clipboard_profiles) over the store's own connection, with the
// settings' own reading rules and normal form: a stored list that does not
// decode counts as no profiles.

#include <optional>
#include <string_view>
#include <vector>

#include "settings/app_records.h"
#include "storage/clipboard_repository.h"

namespace marlovent::history {

using settings::AppClipboardBehavior;
using settings::AppClipboardProfile;

// Over the locked connection; a missing or unreadable value gives [].
storage::RepositoryResult<std::vector<AppClipboardProfile>> read_app_clipboard_profiles(
    storage::Connection& connection);
// The first profile whose key equals the normalised application key; none
// without reading anything when that key is empty.
storage::RepositoryResult<std::optional<AppClipboardProfile>> find_app_clipboard_profile(
    storage::Connection& connection, std::string_view app);

}  // namespace marlovent::history
