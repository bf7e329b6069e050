#pragma once

// Text expansion types into other applications, so it acts only where the
// user switched it on, and never in the program itself, a password manager
// or the sign-in and security windows.

#include <optional>
#include <string_view>

#include "settings/settings_records.h"

namespace marlovent::snippets {

bool is_text_expansion_allowed_for_app(const settings::AppSettings& settings, std::optional<std::string_view> name);

}  // namespace marlovent::snippets
