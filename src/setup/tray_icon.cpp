/*
 * Builds the tray icon, turns its clicks and menu choices into showing the main window or ending
 * the program, and composes the tooltip text. create_tray_icon gives the host's tray two callbacks
 * that hold the host by reference, so the host has to outlive them. TrayTooltip keeps the latest
 * notices under one mutex and rebuilds the whole text at each change; the text goes to the tray
 * only once icon_created has been called.
 */
#include "setup/tray_icon.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "host_api/window_icon.h"
#include "settings/choice_settings.h"
#include "setup/main_window.h"

namespace marlovent::shell {

platform::TraySpec tray_spec() {
  platform::TraySpec spec;
  spec.id = "marlovent";
  spec.tooltip = "Marlovent";
  // The application's default window icon.
  if (const std::string& icon = host::default_window_icon_png(); !icon.empty()) spec.icon_png = icon;
  spec.items = {{std::string(kTrayOpenItem), "Marloventを開く", true},
                {std::string(kTrayQuitItem), "Marloventを終了", true}};
  // Leaves the left click free for handle_tray_icon_event, which shows the main window with it.
  spec.menu_on_left_click = false;
  return spec;
}

core::Expected<void, std::string> create_tray_icon(host::Host& host) {
  auto created = host.tray().create(
      tray_spec(), [&host](std::string_view item_id) { handle_tray_menu_event(host, item_id); },
      [&host](const platform::TrayIconEvent& event) { handle_tray_icon_event(host, event); });
  // Creation can succeed with nothing there to show the icon; start-up then goes on and only the
  // notice is written.
  if (created && !host.tray().shown()) std::fputs(kNoTrayNotice.data(), stderr);
  return created;
}

std::string tray_tooltip_text(const std::optional<clipboard::DiskFullNotice>& disk_full, bool copy_too_large,
                              TooltipLanguage language) {
  const bool en = language == TooltipLanguage::En;
  // Starts from the icon's own tooltip, so with no notice the text equals what the icon was
  // created with.
  std::string text = tray_spec().tooltip;
  if (disk_full) {
    const std::string folder = disk_full->folder.string();
    switch (disk_full->cause) {
      case storage::WriteRefusal::DiskFull:
        text += en ? "\nCopies are not being saved: the disk is full (" + folder + ")"
                   : "\nディスクの空きがないため、コピーを保存できません（" + folder + "）";
        break;
      case storage::WriteRefusal::ReadOnlyFileSystem:
        text += en ? "\nCopies are not being saved: the data folder is on a read-only file system (" + folder + ")"
                   : "\nデータフォルダーが読み取り専用のファイルシステムにあるため、コピーを保存できません（" + folder +
                         "）";
        break;
      case storage::WriteRefusal::NoPermission:
        text += en ? "\nCopies are not being saved: the data folder may not be written (" + folder + ")"
                   : "\nデータフォルダーに書き込む権限がないため、コピーを保存できません（" + folder + "）";
        break;
    }
  }
  if (copy_too_large) {
    text += en ? "\nA copy was too large to keep in the history" : "\nコピーが大きすぎるため履歴に保存しませんでした";
  }
  return text;
}

TooltipLanguage tooltip_language(storage::SettingsRepository& settings) {
  const auto chosen = settings::load_display_language(settings);
  // A setting that could not be loaded, or that names neither language, falls through to the
  // environment.
  if (chosen && *chosen == settings::DisplayLanguage::En) return TooltipLanguage::En;
  if (chosen && *chosen == settings::DisplayLanguage::Ja) return TooltipLanguage::Ja;
  // The web engine takes the page's language from these, in GLib's order.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // Unset and empty variables are skipped alike, and the first one with a value decides alone:
    // LANGUAGE=en with LANG=ja_JP.UTF-8 gives English.
    if (value == nullptr || *value == '\0') continue;
    return std::string_view(value).starts_with("ja") ? TooltipLanguage::Ja : TooltipLanguage::En;
  }
  return TooltipLanguage::En;
}

void TrayTooltip::show(const std::optional<clipboard::DiskFullNotice>& disk_full) {
  std::lock_guard lock(mutex_);
  disk_full_ = disk_full;
  refresh_locked();
}

void TrayTooltip::show_copy_too_large(bool too_large) {
  std::lock_guard lock(mutex_);
  copy_too_large_ = too_large;
  refresh_locked();
}

// The caller holds mutex_, which is not recursive, so this must not lock it again. The language
// source runs under that lock at each rebuild: a changed setting shows with the next notice, and
// the source must not call back into this object.
void TrayTooltip::refresh_locked() {
  text_ = tray_tooltip_text(disk_full_, copy_too_large_, language_ ? language_() : TooltipLanguage::Ja);
  // Nobody to tell of a failure: the page's status says the same.
  if (created_) core::discard(tray_.set_tooltip(text_), "nobody to tell of a failure: the page's status says the same");
}

void TrayTooltip::icon_created() {
  std::lock_guard lock(mutex_);
  created_ = true;
  // An empty text_ means no notice has come yet, and the icon keeps its first tooltip. Because
  // created_ is set under the same lock, a notice from another thread is either already in text_
  // or sent by its own refresh.
  if (!text_.empty())
    core::discard(tray_.set_tooltip(text_), "nobody to tell of a failure: the page's status says the same");
}

void handle_tray_menu_event(host::Host& host, std::string_view item_id) {
  if (item_id == kTrayOpenItem) {
    // A failure has no visible effect; there is nobody to tell.
    core::discard(show_main_window_interactive(host), "a failure has no visible effect; there is nobody to tell");
  } else if (item_id == kTrayQuitItem) {
    host.request_exit(0);
  }
}

void handle_tray_icon_event(host::Host& host, const platform::TrayIconEvent& event) {
  using Event = platform::TrayIconEvent;
  if (event.button != Event::Button::Left) return;
  // A click counts only in its Up state, so pressing the button does nothing yet; a double click
  // is taken whatever its state.
  const bool released_click = event.kind == Event::Kind::Click && event.state == Event::State::Up;
  if (released_click || event.kind == Event::Kind::DoubleClick)
    core::discard(show_main_window_interactive(host), "a failure has no visible effect; there is nobody to tell");
}

}  // namespace marlovent::shell
