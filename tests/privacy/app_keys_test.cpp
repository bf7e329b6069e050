#include "privacy/app_keys.h"

#include <gtest/gtest.h>

namespace marlovent::privacy {
namespace {

TEST(AppKeys, NormalisationKeepsTheExecutableNameOnly) {
  struct Case {
    std::string text;
    std::string key;
  } cases[] = {
      {" \"C:\\Program Files\\Editor\\Code.EXE\" ", "code"},
      {"notepad.exe", "notepad"},
      {"Foo .exe", "foo"},
      {"app.exe.exe", "app.exe"},
      {"C:\\Tools\\", ""},
      {"/usr/bin/Firefox", "firefox"},
      {"ÄPP.exe", "Äpp"},
      {"\"\"  \"", ""},
      {".exe", ""},
      {"'quoted'.exe", "'quoted'"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_app_key(c.text), c.key) << c.text;
}

TEST(AppKeys, PasswordManagersMatchWithOrWithoutSpaces) {
  for (const char* name : {"KeePassXC.exe", "Proton Pass.exe", "ProtonPass.exe", "Bit Warden.exe", "1Password",
                           "/usr/bin/keepassxc-cli", "keepassxc-proxy"}) {
    EXPECT_TRUE(is_password_manager_app(name)) << name;
  }
  for (const char* name : {"code.exe", "", "keepass2.exe", "bit\twarden", "keepassxcli", "-keepassxc", "vim-keeper"}) {
    EXPECT_FALSE(is_password_manager_app(name)) << name;
  }
}

TEST(AppKeys, ListsAreNormalisedDeduplicatedAndCapped) {
  EXPECT_EQ(normalize_app_key_list({"Code.exe", "code", "my app", "MyApp.exe", ""}),
            (std::vector<std::string>{"code", "my app"}));
  std::vector<std::string> many;
  for (int i = 0; i < 25; ++i) many.push_back("app" + std::to_string(i));
  const auto kept = normalize_app_key_list(many);
  ASSERT_EQ(kept.size(), 20u);
  EXPECT_EQ(kept.front(), "app0");
  EXPECT_EQ(kept.back(), "app19");
}

TEST(AppKeys, ListContainsComparesNormalisedEntries) {
  EXPECT_TRUE(app_key_list_contains("Slack.exe", {"\"slack\""}));
  EXPECT_TRUE(app_key_list_contains("Visual Studio.exe", {"visualstudio"}));
  EXPECT_FALSE(app_key_list_contains("Slack.exe", {}));
  EXPECT_FALSE(app_key_list_contains("", {"slack"}));
  EXPECT_FALSE(app_key_list_contains("C:\\Tools\\", {""}));
}

}  // namespace
}  // namespace marlovent::privacy
