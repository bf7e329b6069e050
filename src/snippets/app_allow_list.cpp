/*
 * Decides whether snippets may expand in the named application: a missing name and the fixed
 * exclusions are refused first, then the first matching override answers, and without one the
 * answer is no.
 */
#include "snippets/app_allow_list.h"

#include <algorithm>
#include <array>
#include <string>

#include "privacy/app_keys.h"

namespace marlovent::snippets {

namespace {

constexpr std::array<std::string_view, 4> kSecurityApps = {"logonui", "credentialui", "windowssecurity",
                                                           "securityhealthsystray"};

std::string without_spaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

}  // namespace

bool is_text_expansion_allowed_for_app(const settings::AppSettings& settings, std::optional<std::string_view> name) {
  if (!name) return false;
  const std::string key = privacy::normalize_app_key(*name);
  // Tested before the overrides, so a user's entry cannot switch expansion on for these.
  if (key.empty() || key == "marlovent" || privacy::is_password_manager_app(key)) return false;
  if (std::find(kSecurityApps.begin(), kSecurityApps.end(), key) != kSecurityApps.end()) return false;
  for (const auto& entry : settings.snippet_expansion_app_overrides) {
    const std::string listed = privacy::normalize_app_key(entry.app_key);
    if (listed.empty()) continue;
    // Spaces are ignored in the second comparison, so "note pad" matches "notepad". The first
    // match decides even when it is switched off; later entries are not read.
    if (listed == key || without_spaces(listed) == without_spaces(key)) return entry.enabled;
  }
  return false;
}

}  // namespace marlovent::snippets
