// Drafting a snippet from one history item: the source check, the order of
// the refusals, the prompt and the run through a fake runtime.
#include <gtest/gtest.h>

#include "ai/fake_models.h"
#include "ai/snippet_drafting.h"
#include "history/store_fixture.h"
#include "platform/posix/posix_processes.h"
#include "settings/switch_settings.h"
#include "storage/settings_repository.h"
#include "support/fake_llama.h"

namespace marlovent::ai {
namespace {

using test_support::FakeLlama;

class SnippetDrafting : public test_support::StoreTest {
 protected:
  SnippetDrafting() : settings_repo(storage::open_settings_repository(dir_ / "marlovent.sqlite3", clock_).value()) {
    settings::store_local_ai_enabled(settings_repo, true).value();
  }

  void use_fake(const std::string& behaviour) {
    fake = std::make_unique<FakeLlama>(dir_ / "runtime", behaviour);
    models.runtime = fake->executable();
  }

  std::int64_t text_item(const std::string& text) { return insert_item("text", text, "2026-01-01T00:00:00.000Z"); }

  storage::SettingsRepository settings_repo;
  FakeModels models;
  platform::posix::PosixProcesses processes;
  core::RealClock real_clock;
  std::unique_ptr<FakeLlama> fake;
  SnippetDraftServices services{models, repo(), settings_repo,
                                [] { return storage::RepositoryResult<ExistingTriggers>(ExistingTriggers{{";mail"}}); },
                                processes, real_clock, dir_.path()};
};

TEST_F(SnippetDrafting, RefusalsInOrder) {
  const auto image = insert_item("image", "", "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(generate_local_ai_snippet_draft(services, image).error(), "テキスト履歴だけAIでスニペット化できます");
  const auto blank = text_item("   \n ");
  EXPECT_EQ(generate_local_ai_snippet_draft(services, blank).error(), "テキスト履歴だけAIでスニペット化できます");
  const auto secret = text_item("-----BEGIN PRIVATE KEY-----\nabc\n-----END PRIVATE KEY-----");
  EXPECT_EQ(generate_local_ai_snippet_draft(services, secret).error(),
            "秘密情報候補、private source、除外アプリの履歴はAIに渡せません");
  const auto text = text_item("Thanks for your mail, I will reply tomorrow.");
  models.ready = false;
  EXPECT_EQ(generate_local_ai_snippet_draft(services, text).error(), "ローカルAIランタイムの準備が必要です");
  models.runtime_error = RuntimeUnavailable::Unsupported;
  EXPECT_EQ(generate_local_ai_snippet_draft(services, text).error(), "この環境ではローカルAIランタイムを使用できません");
  use_fake("true");
  EXPECT_EQ(generate_local_ai_snippet_draft(services, text).error(), "Gemma 4モデルのダウンロードが必要です");
  EXPECT_EQ(fake->runs(), 0);
  EXPECT_EQ(generate_local_ai_snippet_draft(services, 999).error(), "履歴が見つかりませんでした");
  settings::store_local_ai_paused(settings_repo, true).value();
  EXPECT_EQ(generate_local_ai_snippet_draft(services, text).error(),
            "ローカルAIが一時停止中です。設定で再開してから実行してください");
  settings::store_local_ai_enabled(settings_repo, false).value();
  EXPECT_EQ(generate_local_ai_snippet_draft(services, text).error(),
            "ローカルAIがOFFです。設定でONにしてから実行してください");
}

TEST_F(SnippetDrafting, RunOutcomes) {
  const auto text = text_item("Thanks for your mail, I will reply tomorrow.");
  struct Case {
    std::string behaviour;
    std::string message;
  };
  const std::vector<Case> cases = {
      {FakeLlama::answers(R"({"title": "t"})") + "; exit 1",
       "AIスニペット候補を生成できませんでした。履歴は変更されていません"},
      {FakeLlama::answers("no answer"), "AIの出力をスニペット候補として読み取れませんでした。履歴は変更されていません"},
      // Cut short by the runtime: a failed run, not a draft of half an answer.
      {FakeLlama::prints(R"({"shouldCreate": true, "title": "Reply", "trigger": ";mail", "reason": "of)"),
       "AIスニペット候補を生成できませんでした。履歴は変更されていません"},
      {"exec sleep 30", "AIスニペット候補の生成がタイムアウトしました。履歴は変更されていません"},
  };
  services.profile = LlamaRunProfile{"1024", 1};
  for (const auto& c : cases) {
    use_fake(c.behaviour);
    EXPECT_EQ(generate_local_ai_snippet_draft(services, text).error(), c.message) << c.behaviour;
  }
  EXPECT_TRUE(std::filesystem::is_empty(private_prompt_folder(dir_.path()).value()));
}

TEST_F(SnippetDrafting, DraftFromTheAnswer) {
  const auto text = text_item("Thanks for your mail, I will reply tomorrow.");
  use_fake(FakeLlama::answers(R"(Sure: {"shouldCreate": true, "title": "Reply", "trigger": ";mail", "reason": "often"})"));
  auto draft = generate_local_ai_snippet_draft(services, text).value();
  EXPECT_EQ(draft.trigger, ";mail2");  // ";mail" is taken
  EXPECT_EQ(draft.content, "Thanks for your mail, I will reply tomorrow.");
  EXPECT_EQ(draft.category, "reply");
  EXPECT_EQ(fake->recorded_arguments().at(11), "1024");
  const std::string prompt = fake->recorded_prompt();
  EXPECT_TRUE(prompt.starts_with("You are Marlovent's local snippet drafting engine.\n\n"));
  EXPECT_NE(prompt.find("CONTENT_KIND:\ntext\n\nLOCAL_AI_LABEL:\nunclassified\n\nSOURCE_TEXT:\n"
                        "<<<MARLOVENT_SNIPPET_SOURCE\nThanks for your mail, I will reply tomorrow.\n"
                        "MARLOVENT_SNIPPET_SOURCE\n"),
            std::string::npos);
  EXPECT_TRUE(prompt.ends_with("MARLOVENT_SNIPPET_SOURCE\n"));
}

TEST(SnippetSourceCheck, KindFirstThenPrivacy) {
  history::HistoryItemDetail item;
  item.item_kind = history::ClipboardItemKind::file;
  item.source_app_private = true;
  EXPECT_EQ(snippet_source_sensitivity_check(item, {}), SnippetSourceVerdict::NotText);
  item.item_kind = history::ClipboardItemKind::text;
  item.content = "hello there";
  EXPECT_EQ(snippet_source_sensitivity_check(item, {}), SnippetSourceVerdict::PrivateSource);
  item.source_app_private = false;
  item.privacy_risk_reason = "card";
  EXPECT_EQ(snippet_source_sensitivity_check(item, {}), SnippetSourceVerdict::SensitiveContent);
  item.privacy_risk_reason.reset();
  item.source_app_key = "chat";
  settings::AppSettings settings;
  settings.app_clipboard_profiles.push_back({"chat", "Chat", settings::AppClipboardBehavior::Ignore, false, {}, {}});
  EXPECT_EQ(snippet_source_sensitivity_check(item, settings), SnippetSourceVerdict::IgnoredApp);
  settings.app_clipboard_profiles.front().app_key = "Chat";  // exact match only
  EXPECT_EQ(snippet_source_sensitivity_check(item, settings), SnippetSourceVerdict::Allowed);
  item.item_kind = history::ClipboardItemKind::rich_text;  // without a rich-text part: the content
  EXPECT_NE(build_snippet_prompt(item, {})->find("CONTENT_KIND:\nrich_text\n"), std::string::npos);
  item.local_ai_label = "  memo ";
  EXPECT_NE(build_snippet_prompt(item, {})->find("LOCAL_AI_LABEL:\nmemo\n"), std::string::npos);
  item.content = std::string(3000, 'q');
  EXPECT_NE(build_snippet_prompt(item, {})->find("\n" + std::string(2400, 'q') + "\nMARLOVENT_SNIPPET_SOURCE"),
            std::string::npos);
}

}  // namespace
}  // namespace marlovent::ai
