#pragma once

// Application keys: the one rule by which the program names an application
// (the executable's file name, normalised), and the lists of them kept in
// settings. Free functions without state.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace marlovent::privacy {

inline constexpr std::size_t APP_KEY_LIST_MAX = 20;

inline constexpr std::array<std::string_view, 10> PASSWORD_MANAGER_APP_KEYS = {
    "bitwarden", "1password", "keepassxc", "keepass", "proton pass",
    "protonpass", "keeper", "roboform", "enpass", "nordpass",
};

// The applications whose typed text input rescue never snapshots, unless
// the user's own list says otherwise: editors and terminals that keep their
// own history, and the password managers.
// The three Linux terminals after the first ten leave the user seven of
// the list's twenty places; every terminal is refused by the capture
// itself in any case.
inline constexpr std::array<std::string_view, 13> DEFAULT_INPUT_RESCUE_EXCLUDED_APP_KEYS = {
    "code",      "cursor",   "windowsterminal", "powershell", "cmd",   "1password",             "bitwarden",
    "keepass",   "lastpass", "dashlane",        "xterm",      "konsole", "gnome-terminal-server",
};

// Trimmed, outer double quotes stripped, the part after the last "\" or "/",
// ASCII lower-cased, one final ".exe" removed. Empty means no application.
std::string normalize_app_key(std::string_view text);
// The key with every U+0020 removed; only for comparison.
std::string compact_app_key(std::string_view key);
// Two normalised keys match when equal, or equal once spaces are removed.
bool app_keys_match(std::string_view a, std::string_view b);

// One of PASSWORD_MANAGER_APP_KEYS, or a tool of one named "<key>-...".
bool is_password_manager_app(std::string_view text);
bool app_key_list_contains(std::string_view text, const std::vector<std::string>& list);
// Normalised, non-empty, no two matching, at most APP_KEY_LIST_MAX, in order
// of first appearance.
std::vector<std::string> normalize_app_key_list(const std::vector<std::string>& list);

}  // namespace marlovent::privacy
