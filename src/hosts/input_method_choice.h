#pragma once

// Which GTK input-method module the windows use. GTK's XIM module, which
// GTK picks by itself for Chinese, Japanese, Korean and Thai locales and
// which GTK_IM_MODULE=xim asks for, turns the web view's window into a
// native X window of its own; WebKitGTK then stops painting the view (typed
// text and the page's answers stay invisible until the window is resized),
// whether or not an XIM server runs. The windows therefore never use it: a
// running IBus or Fcitx 5 gets its own GTK module, which also finds its
// server when that starts later; without either, GTK's built-in context
// types (dead keys and Compose included).

#include <optional>
#include <string>
#include <string_view>

namespace marlovent::host {

struct InputMethodScene {
  // GTK_IM_MODULE as set (a colon-separated list), none when unset.
  std::optional<std::string> requested;
  // XMODIFIERS, e.g. "@im=ibus"; empty when unset.
  std::string x_modifiers;
  // The locale that decides character handling (LC_ALL, LC_CTYPE or LANG).
  std::string locale;
  bool ibus_running = false;
  bool fcitx5_running = false;
};

// Whether GTK could end up in its XIM module in this scene: the list asks
// for it, or nothing is asked for and the locale is one GTK gives it to.
bool gtk_may_pick_xim(const InputMethodScene& scene);

// The GTK_IM_MODULE list the windows should use instead, none when the
// scene needs no change. GTK takes the first entry it has a module for.
std::optional<std::string> choose_input_method_modules(const InputMethodScene& scene);

// The locale of character handling as the C library reads the environment.
std::string character_locale(const char* lc_all, const char* lc_ctype, const char* lang);

}  // namespace marlovent::host
