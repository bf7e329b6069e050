/*
 * Works out a GTK_IM_MODULE list that leaves XIM out. choose_input_method_modules first asks
 * gtk_may_pick_xim whether the scene can lead to XIM at all and gives none if it cannot. Otherwise
 * it gathers modules in order of preference and joins them with colons. Nothing here reads the
 * environment: the values come in through the arguments and the scene.
 */
#include "hosts/input_method_choice.h"

#include <algorithm>
#include <array>
#include <ranges>
#include <vector>

namespace marlovent::host {
namespace {

constexpr std::string_view kXim = "xim";
constexpr std::string_view kSimple = "gtk-im-context-simple";

// Empty parts are dropped, so "ibus::xim" gives two entries and ":" gives none, which
// gtk_may_pick_xim treats like an unset list.
std::vector<std::string> entries(std::string_view list) {
  std::vector<std::string> out;
  for (const auto part : std::views::split(list, ':')) {
    std::string entry(part.begin(), part.end());
    if (!entry.empty()) out.push_back(std::move(entry));
  }
  return out;
}

// The input method XMODIFIERS names ("@im=NAME"), lower-cased.
std::string named_server(std::string_view modifiers) {
  constexpr std::string_view kKey = "@im=";
  const auto at = modifiers.find(kKey);
  if (at == std::string_view::npos) return {};
  std::string name(modifiers.substr(at + kKey.size()));
  // Another modifier may follow: "@im=Fcitx@x=y" is cut to "Fcitx". Without a second "@" the whole
  // rest stays.
  name = name.substr(0, name.find('@'));
  std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

// The locales GTK's XIM module declares itself for.
bool xim_locale(std::string_view locale) {
  const std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
  constexpr std::array<std::string_view, 4> kLanguages{"ja", "ko", "th", "zh"};
  return std::ranges::find(kLanguages, language) != kLanguages.end();
}

}  // namespace

std::string character_locale(const char* lc_all, const char* lc_ctype, const char* lang) {
  for (const char* value : {lc_all, lc_ctype, lang}) {
    // An empty variable counts as unset, so the next one decides.
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

bool gtk_may_pick_xim(const InputMethodScene& scene) {
  if (!scene.requested || entries(*scene.requested).empty()) return xim_locale(scene.locale);
  const auto requested = entries(*scene.requested);
  return std::ranges::find(requested, kXim) != requested.end();
}

std::optional<std::string> choose_input_method_modules(const InputMethodScene& scene) {
  if (!gtk_may_pick_xim(scene)) return std::nullopt;
  std::vector<std::string> chosen;
  const auto add = [&chosen](std::string_view module) {
    if (module != kXim && std::ranges::find(chosen, module) == chosen.end()) chosen.emplace_back(module);
  };
  // A running server first, then the one the session names for X (it may
  // start after us), then what was asked for besides XIM.
  if (scene.ibus_running) add("ibus");
  if (scene.fcitx5_running) add("fcitx5");
  const std::string named = named_server(scene.x_modifiers);
  if (named == "ibus") add("ibus");
  if (named == "fcitx" || named == "fcitx5") add("fcitx5");
  if (scene.requested) {
    for (const auto& entry : entries(*scene.requested)) add(entry);
  }
  // Added last and without a condition, so the list is not empty even when only "xim" was asked
  // for.
  add(kSimple);
  std::string list;
  for (const auto& module : chosen) {
    if (!list.empty()) list += ':';
    list += module;
  }
  return list;
}

}  // namespace marlovent::host
