// The autostart switch and the sign-in entry never disagree: the entry is
// changed first, and any later failure puts both back as they were.
#include <gtest/gtest.h>

#include "platform/sim/sim_autostart.h"
#include "settings/auto_start_setting.h"
#include "settings/settings_test_support.h"
#include "setup/autostart.h"

namespace marlovent::settings {
namespace {

using test_support::SettingsStore;

// The space in the folder name makes the quotes in kEntry matter: without them the command line
// would split after "Marlovent".
const std::filesystem::path kExe = "/opt/Marlovent App/marlovent";
const std::string kEntry = "\"/opt/Marlovent App/marlovent\" --autostart";

// Joins a settings store and a simulated sign-in entry through the real entry writer. The writer
// captures this, so a copied fixture would still change the first one's entry; the tests keep it
// as a local variable.
struct Fixture {
  SettingsStore store;
  platform::sim::SimAutostart autostart;
  AutostartWriter writer = [this](const std::filesystem::path& exe, bool enabled) {
    return shell::set_autostart_registry(autostart, exe, enabled);
  };
  // The executable may be passed as nullopt to stand for a program whose path is unknown.
  core::Expected<AppSettings, std::string> save(bool enabled,
                                               std::optional<std::filesystem::path> exe = kExe) {
    return save_auto_start_enabled(store.repo(), exe, writer, enabled);
  }
};

TEST(AutoStartSetting, EnablingWritesTheEntryThenTheSwitch) {
  Fixture f;
  auto record = f.save(true);
  ASSERT_TRUE(record) << record.error();
  EXPECT_TRUE(record->auto_start_enabled);
  // The entry and the switch are checked separately, since the answer alone would not show that
  // they agree.
  EXPECT_EQ(f.autostart.value(), kEntry);
  EXPECT_EQ(f.store.raw("auto_start_enabled"), "true");

  record = f.save(false);
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->auto_start_enabled);
  EXPECT_EQ(f.autostart.value(), std::nullopt);
  // Disabling twice, with no entry left, succeeds too.
  EXPECT_TRUE(f.save(false));
}

TEST(AutoStartSetting, ARefusedEntryStoresNothing) {
  Fixture f;
  f.autostart.fail_with(5);
  auto record = f.save(true);
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error(), "自動起動を設定できませんでした");
  // No row exists, not even "false": the entry is tried first, and its refusal ends the call
  // before the store is written.
  EXPECT_EQ(f.store.raw("auto_start_enabled"), std::nullopt);

  auto quoted = f.save(true, std::filesystem::path("/opt/a\"b/marlovent"));
  ASSERT_FALSE(quoted);
  EXPECT_EQ(f.autostart.value(), std::nullopt);
}

TEST(AutoStartSetting, AFailedStorePutsTheEntryBack) {
  Fixture f;
  f.store.refuse_writes_of("auto_start_enabled");
  auto record = f.save(true);
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error(), "自動起動を設定できませんでした");
  // The entry had been made by the time the store refused, so its absence here is the work of the
  // rollback.
  EXPECT_EQ(f.autostart.value(), std::nullopt);
  EXPECT_EQ(f.store.raw("auto_start_enabled"), std::nullopt);
}

TEST(AutoStartSetting, AFailedReadBackPutsBothTheEntryAndTheSwitchBack) {
  Fixture f;
  // Sets up a state worth restoring: an entry, and a stored "true".
  ASSERT_TRUE(f.save(true));
  // The switch is stored, then every read of the record fails.
  f.store.fail_selects(1, /*after_write=*/true);
  // Removes the entry and stores "false" before the read-back fails, so both have to be undone.
  auto record = f.save(false);
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error(), "自動起動を解除できませんでした");
  // Ends the failing reads so that the stored text can be inspected.
  f.store.heal();
  EXPECT_EQ(f.autostart.value(), kEntry);
  EXPECT_EQ(f.store.raw("auto_start_enabled"), "true");
}

TEST(AutoStartSetting, WithoutARowBeforeTheCallTheRollbackLeavesNoRow) {
  Fixture f;
  f.store.fail_selects(1, /*after_write=*/true);
  ASSERT_FALSE(f.save(true));
  f.store.heal();
  // Rolling back removes the new row. Writing "false" instead would leave a stored choice where
  // there was none.
  EXPECT_EQ(f.store.raw("auto_start_enabled"), std::nullopt);
  EXPECT_EQ(f.autostart.value(), std::nullopt);
}

TEST(AutoStartSetting, AnUnknownExecutableOrAnUnreadableSwitchTouchesNothing) {
  Fixture f;
  // Disabling needs the path as well, and the message follows the direction asked for.
  auto record = f.save(false, std::nullopt);
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error(), "自動起動を解除できませんでした");
  f.store.poison();
  EXPECT_FALSE(f.save(true));
  // Covers both refused calls. The old switch has to be read before the entry is changed, or there
  // would be nothing to roll back to.
  EXPECT_EQ(f.autostart.calls(), 0u);
}

TEST(AutoStartCommandLine, QuotesThePathAndRefusesAQuoteInIt) {
  EXPECT_EQ(*shell::autostart_command_line("C:\\Program Files\\App\\app.exe"),
            "\"C:\\Program Files\\App\\app.exe\" --autostart");
  // The path is wrapped in quotes, so a quote inside it would end it early.
  EXPECT_EQ(shell::autostart_command_line("/a\"b").error().kind,
            platform::AutostartRegistryError::Kind::InvalidCommandLine);
  // Bytes that are no UTF-8 become U+FFFD.
  EXPECT_EQ(*shell::autostart_command_line(std::filesystem::path("/x\xff")), "\"/x\xEF\xBF\xBD\" --autostart");
}

}  // namespace
}  // namespace marlovent::settings
