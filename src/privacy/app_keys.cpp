/*
 * Reduces paths, file names and typed names of applications to one comparable key, and checks keys
 * against lists. The list functions normalize both sides themselves, whereas app_keys_match
 * expects keys that are normalized already. An empty key stands for no application and matches
 * nothing.
 */
#include "privacy/app_keys.h"

#include "core/utf8.h"

namespace marlovent::privacy {
namespace {

std::string_view strip_double_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

std::string_view after_last_separator(std::string_view text) {
  const auto separator = text.find_last_of("\\/");
  return separator == std::string_view::npos ? text : text.substr(separator + 1);
}

}  // namespace

// "C:\Apps\KeePass.EXE" with its quotes becomes KeePass.EXE, then keepass.exe, then keepass.
// Lower-casing has to come before the suffix test, or .EXE would stay. A bare ".exe" gives the
// empty key.
std::string normalize_app_key(std::string_view text) {
  std::string_view part = core::trim_unicode_whitespace(text);
  part = strip_double_quotes(part);
  part = core::trim_unicode_whitespace(after_last_separator(part));
  std::string key = core::ascii_lower(part);
  if (key.size() >= 4 && key.ends_with(".exe")) key.resize(key.size() - 4);
  return std::string(core::trim_unicode_whitespace(key));
}

std::string compact_app_key(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (const char c : key) {
    if (c != ' ') out.push_back(c);
  }
  return out;
}

bool app_keys_match(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  return a == b || compact_app_key(a) == compact_app_key(b);
}

bool is_password_manager_app(std::string_view text) {
  const std::string key = normalize_app_key(text);
  if (key.empty()) return false;
  // A password manager's own tools are named after it: keepassxc-cli,
  // keepassxc-proxy.
  const std::string_view stem = std::string_view(key).substr(0, key.find('-'));
  for (const std::string_view entry : PASSWORD_MANAGER_APP_KEYS) {
    // Without a hyphen the stem is the whole key, so the size test skips a repeated comparison.
    // keepassxc-cli has the stem keepassxc and matches.
    if (app_keys_match(key, entry) || (stem.size() < key.size() && app_keys_match(stem, entry))) return true;
  }
  return false;
}

bool app_key_list_contains(std::string_view text, const std::vector<std::string>& list) {
  const std::string key = normalize_app_key(text);
  if (key.empty()) return false;
  for (const auto& entry : list) {
    const std::string entry_key = normalize_app_key(entry);
    if (!entry_key.empty() && app_keys_match(key, entry_key)) return true;
  }
  return false;
}

std::vector<std::string> normalize_app_key_list(const std::vector<std::string>& list) {
  std::vector<std::string> kept;
  for (const auto& entry : list) {
    std::string key = normalize_app_key(entry);
    if (key.empty()) continue;
    bool duplicate = false;
    for (const auto& existing : kept) {
      // Normalizing twice can differ from once: "a.exe.exe" gives a.exe, then a. Comparing this
      // way treats a kept key as app_key_list_contains later will.
      if (app_keys_match(key, normalize_app_key(existing))) {
        duplicate = true;
        break;
      }
    }
    if (duplicate) continue;
    kept.push_back(std::move(key));
    // The limit counts kept keys, so empty and duplicate entries use up no place.
    if (kept.size() == APP_KEY_LIST_MAX) break;
  }
  return kept;
}

}  // namespace marlovent::privacy
