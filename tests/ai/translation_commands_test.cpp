// The translation commands over a real store, the sim desktop's clipboard
// and paste target, and a fake runtime.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ai/fake_models.h"
#include "ai/translation_commands.h"
#include "clipboard/paste_fakes.h"
#include "core/utf16.h"
#include "history/store_fixture.h"
#include "platform/posix/posix_processes.h"
#include "support/fake_llama.h"
#include "support/eventually.h"

namespace marlovent::ai {
namespace {

using test_support::FakeLlama;

class TranslationCommands : public test_support::StoreTest {
 protected:
  TranslationCommands() {
    fake = std::make_unique<FakeLlama>(dir_ / "runtime", FakeLlama::answers("translated text"));
    models.runtime = fake->executable();
    manager = new_translation_manager(dir_ / "data", processes, real_clock).value();
    target.capture(app);
    desk.desktop.windows().activate(desk.main);
  }

  std::uint64_t finished_job(std::int64_t id) {
    auto job = start_local_ai_translation(*manager, models, repo(), id, "en").value();
    test_support::eventually(
        [&] { return manager->translation_job_status(job.job_id)->phase != TranslationJobPhase::running; });
    return job.job_id;
  }

  FakeModels models;
  platform::posix::PosixProcesses processes;
  core::RealClock real_clock;
  std::unique_ptr<FakeLlama> fake;
  std::unique_ptr<TranslationManager> manager;
  test_support::PasteDesk desk;
  test_support::FakeAppWindows app{desk.desktop.windows(), desk.main};
  clipboard::PasteTarget target{desk.desktop.windows(), desk.desktop.processes(), desk.desktop.input(),
                                desk.desktop.clock()};
  clipboard::PasteContext paste{desk.desktop.clipboard(), desk.desktop.input(), desk.desktop.clock(), target, app};
};

TEST_F(TranslationCommands, StartRefusals) {
  const auto text = insert_item("text", "こんにちは", "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(start_local_ai_translation(*manager, models, repo(), text, "EN").error(),
            "翻訳先は日本語または英語を選んでください");
  const auto image = insert_item("image", "", "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(start_local_ai_translation(*manager, models, repo(), image, "en").error(),
            "翻訳できる履歴が見つかりませんでした");
  EXPECT_EQ(start_local_ai_translation(*manager, models, repo(), 999, "en").error(),
            "翻訳できる履歴が見つかりませんでした");
  const auto blank = insert_item("text", "   ", "2026-01-01T00:00:00.000Z");
  models.ready = false;
  EXPECT_EQ(start_local_ai_translation(*manager, models, repo(), blank, "en").error(),
            "Gemma 4モデルのダウンロードが必要です");
  models.ready = true;
  EXPECT_EQ(start_local_ai_translation(*manager, models, repo(), blank, "en").error(), "空の履歴は翻訳できません");
  models.runtime.reset();
  EXPECT_EQ(start_local_ai_translation(*manager, models, repo(), text, "ja").error(), "翻訳ランタイムの準備が必要です");
}

TEST_F(TranslationCommands, SaveTwiceRefreshesOneItem) {
  const auto id = finished_job(insert_item("text", "こんにちは", "2026-01-01T00:00:00.000Z"));
  EXPECT_TRUE(save_local_ai_translation_result(*manager, repo(), id)->saved);
  EXPECT_TRUE(save_local_ai_translation_result(*manager, repo(), id)->saved);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items WHERE content = 'translated text'"), 1);
  EXPECT_EQ(save_local_ai_translation_result(*manager, repo(), id + 1).error(), "翻訳結果がありません");
}

TEST_F(TranslationCommands, CopyAndPaste) {
  const auto id = finished_job(insert_item("text", "こんにちは", "2026-01-01T00:00:00.000Z"));
  ASSERT_TRUE(copy_local_ai_translation_result(*manager, desk.desktop.clipboard(), id).has_value());
  EXPECT_EQ(core::unicode_text_of_block(desk.desktop.clipboard().contents().at(platform::Fmt::CF_UNICODETEXT)),
            "translated text");
  desk.desktop.windows().set_text(desk.editor_field, "");
  ASSERT_TRUE(paste_local_ai_translation_result(*manager, paste, id).has_value());
  EXPECT_EQ(desk.desktop.windows().text(desk.editor_field), "translated text");
  desk.desktop.windows().close_window(desk.editor);
  EXPECT_EQ(paste_local_ai_translation_result(*manager, paste, id).error(),
            "コピーしました。貼り付け先を選んでCtrl+Vしてください。");
}

}  // namespace
}  // namespace marlovent::ai
