/*
 * Checks how the GTK input module list is chosen from a snapshot of the session, and how the
 * locale for that choice is picked. The first test passes in what was asked for, the modifiers,
 * the locale and which servers run, and compares the resulting list; no value means that the
 * setting is left as it is. Both tests work on plain arguments, so neither depends on the
 * environment it runs in.
 */
#include "hosts/input_method_choice.h"

#include <gtest/gtest.h>

namespace marlovent::host {
namespace {

TEST(InputMethodChoice, NeverLeavesGtkInItsXimModule) {
  struct Case {
    const char* name;
    InputMethodScene scene;
    // Where a list is chosen, it ends in gtk-im-context-simple, so GTK has something to use when
    // no server answers. Running servers come first, ibus before fcitx5, then modules kept from
    // the asked list: xim:ibus with fcitx 5 running gives fcitx5, ibus, simple.
    std::optional<std::string> modules;
  } cases[] = {
      // GTK picks XIM by the locale: a Japanese desktop without any server.
      {"japanese, nothing running", {std::nullopt, "", "ja_JP.UTF-8"}, "gtk-im-context-simple"},
      {"korean, nothing running", {std::nullopt, "", "ko_KR.UTF-8"}, "gtk-im-context-simple"},
      {"japanese, ibus running", {std::nullopt, "", "ja_JP.UTF-8", true, false}, "ibus:gtk-im-context-simple"},
      {"japanese, fcitx 5 running", {std::nullopt, "", "ja_JP.UTF-8", false, true}, "fcitx5:gtk-im-context-simple"},
      {"both running", {std::nullopt, "", "zh_CN.UTF-8", true, true}, "ibus:fcitx5:gtk-im-context-simple"},
      // The server the session names may come up after us.
      {"named, not yet running", {std::nullopt, "@im=fcitx", "ja_JP.UTF-8"}, "fcitx5:gtk-im-context-simple"},
      {"empty list", {"", "", "th_TH.UTF-8"}, "gtk-im-context-simple"},
      // XIM asked for outright, whatever the locale.
      {"xim asked for", {"xim", "@im=ibus", "en_US.UTF-8"}, "ibus:gtk-im-context-simple"},
      {"xim in a list", {"xim:ibus", "", "C", false, true}, "fcitx5:ibus:gtk-im-context-simple"},
      {"xim, other modifiers", {"xim", "@im=SCIM", "ja_JP.UTF-8"}, "gtk-im-context-simple"},
      // Nothing to change.
      {"english, nothing asked", {std::nullopt, "", "en_US.UTF-8", true, false}, std::nullopt},
      {"module asked for", {"ibus", "@im=ibus", "ja_JP.UTF-8"}, std::nullopt},
      {"simple asked for", {"gtk-im-context-simple", "", "ja_JP.UTF-8"}, std::nullopt},
      {"jam is not ja", {std::nullopt, "", "jam_JM.UTF-8"}, std::nullopt},
      {"C locale", {std::nullopt, "", "C"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_input_method_modules(c.scene), c.modules) << c.name;
}

TEST(InputMethodChoice, TheCharacterLocaleFollowsTheCLibrarysOrder) {
  // The first value that is neither null nor empty wins, the way the C library ranks LC_ALL,
  // LC_CTYPE and LANG; with none set the answer is C.
  EXPECT_EQ(character_locale("ja_JP.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"), "ja_JP.UTF-8");
  EXPECT_EQ(character_locale("", "ko_KR.UTF-8", "de_DE.UTF-8"), "ko_KR.UTF-8");
  EXPECT_EQ(character_locale(nullptr, nullptr, "ja_JP.UTF-8"), "ja_JP.UTF-8");
  EXPECT_EQ(character_locale(nullptr, "", nullptr), "C");
}

}  // namespace
}  // namespace marlovent::host
