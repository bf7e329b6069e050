// Setup builds the analysis queue and the translation service once and
// registers them for the commands.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/sim/sim_desktop.h"
#include "setup/services.h"
#include "support/temp_dir.h"

namespace marlovent::ai {
namespace {

TEST(LocalAiSetup, ServicesAreRegisteredInTheirInitialState) {
  test_support::TempDir dir;
  platform::sim::SimDesktop desktop;
  auto services = shell::open_app_services(dir.path(), desktop.platform()).value();
  auto manager = services.registry->try_get<LocalAiManager>();
  ASSERT_NE(manager, nullptr);
  auto status = manager->refresh_status({}).value();
  EXPECT_EQ(status.queue_length, 0u);
  EXPECT_FALSE(status.model_ready);
  auto translations = services.registry->try_get<TranslationManager>();
  ASSERT_NE(translations, nullptr);
  EXPECT_EQ(translations->prompt_folder(), dir.path() / "local-ai-translation-temp");
  struct stat info {};
  ASSERT_EQ(::stat(translations->prompt_folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(translations->translation_job_status(1).error(), LocalTranslationError::MissingResult);
}

}  // namespace
}  // namespace marlovent::ai
