/*
 * Runs the search commands the way a caller reaches them: a name and JSON arguments go through the
 * dispatcher, and the answer comes back as a flag and a text. The fixture opens real services in a
 * temporary directory on a simulated desktop, builds the command table and adds two items. The
 * tests then parse successful answers as JSON and compare refusals as plain messages. Calls within
 * a test share the services, so an earlier command can change what a later one reports.
 */
#include <gtest/gtest.h>

#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "platform/sim/sim_desktop.h"
#include "setup/services.h"
#include "support/call_recorder.h"
#include "support/temp_dir.h"

namespace marlovent::commands {
namespace {

class SearchCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto services = shell::open_app_services(dir_.path(), desktop_.platform());
    ASSERT_TRUE(services.has_value()) << services.error();
    services_.emplace(std::move(*services));
    // Needs the registry of the services, so it comes after them; being declared last, it is also
    // destroyed before them.
    dispatcher_.emplace(build_command_table(desktop_.platform()), services_->registry);
    auto guard = services_->repository->lock();
    ASSERT_TRUE(guard.has_value());
    ASSERT_TRUE((**guard).exec(
        "INSERT INTO clipboard_items (content, content_hash, item_kind, created_at, last_copied_at) VALUES "
        "('quarterly invoice', 'text:1', 'text', 't', '2025-01-02T00:00:00.000Z'), "
        "('weekly notes', 'text:2', 'text', 't', '2025-01-01T00:00:00.000Z')"));
  }

  // The answer is read right after the dispatch, so a command tested this way must have replied by
  // then. If it has not, the failure is recorded and an empty answer is returned in place of a
  // missing one.
  test_support::Answer call(const std::string& name, core::Json args = core::Json::object()) {
    auto recorded = test_support::make_call(name, std::move(args));
    EXPECT_TRUE(dispatcher_->dispatch_command(std::move(recorded.call))) << name;
    EXPECT_TRUE(recorded.answer->has_value()) << name;
    return recorded.answer->value_or(test_support::Answer{});
  }

  test_support::TempDir dir_;
  platform::sim::SimDesktop desktop_;
  std::optional<shell::AppServices> services_;
  std::optional<Dispatcher> dispatcher_;
};

TEST_F(SearchCommandsTest, QueryHistoryItemsTakesTheRequestAsObjectOrArray) {
  const auto object = call("query_history_items",
                           core::Json::parse(R"({"request":{"query":"invoice","kind":"all","pinnedOnly":false,)"
                                             R"("dateRange":"all","searchMode":"partial","limit":10}})"));
  ASSERT_TRUE(object.ok) << object.text;
  const auto result = core::Json::parse(object.text);
  ASSERT_EQ(result["items"].size(), 1u);
  EXPECT_EQ(result["items"][0]["content"], "quarterly invoice");
  EXPECT_EQ(result["source"], "database");
  EXPECT_EQ(result["fullSearchSkipped"], false);

  const auto array = call("query_history_items",
                          core::Json::parse(R"({"request":["","all",false,"all","smart","all",10]})"));
  ASSERT_TRUE(array.ok) << array.text;
  EXPECT_EQ(core::Json::parse(array.text)["items"].size(), 2u);

  // The value `Smart` fails in the request decoder. The command adds a prefix naming the argument
  // and the command, and the decoder's own message with the field name follows it.
  const auto refused = call("query_history_items",
                            core::Json::parse(R"({"request":{"query":"x","kind":"all","pinnedOnly":false,)"
                                              R"("dateRange":"all","searchMode":"Smart","limit":10}})"));
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.text.starts_with("invalid args `request` for command `query_history_items`: ")) << refused.text;
  EXPECT_NE(refused.text.find("searchMode"), std::string::npos) << refused.text;
}

TEST_F(SearchCommandsTest, SearchItemsAnswersABareListAndNothingForTwoCharacters) {
  const auto found = call("search_items", {{"query", " weekly "}});
  ASSERT_TRUE(found.ok) << found.text;
  const auto items = core::Json::parse(found.text);
  ASSERT_TRUE(items.is_array());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["content"], "weekly notes");
  // `weekly notes` contains `we`, so the empty list comes from the length of the query and not
  // from a lack of matches.
  EXPECT_EQ(call("search_items", {{"query", "we"}}).text, "[]");
}

TEST_F(SearchCommandsTest, TheIndexAndModelCommandsAnswerTheirRecordsAndMessages) {
  EXPECT_EQ(call("get_local_ai_embedding_model_status", {{"modelId", "other"}}).text,
            "embeddingモデルの情報が見つかりませんでした");
  const auto prepared = call("prepare_local_ai_embedding_model", {{"modelId", "marlovent-lexical-embedding-v1"}});
  ASSERT_TRUE(prepared.ok) << prepared.text;
  EXPECT_EQ(core::Json::parse(prepared.text)["state"], "ready");

  // Item 1 exists but has no analysis to embed, while id 99 matches no item at all; the two
  // failures carry different messages.
  const auto missing = call("generate_semantic_search_embedding", {{"id", 1}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "意味検索用のAI分析がまだ作成されていません");
  EXPECT_EQ(call("generate_semantic_search_embedding", {{"id", 99}}).text, "意味検索インデックスを保存できませんでした");

  // The target count is 0 although two items exist, because neither has an analysis yet.
  const auto status = call("get_semantic_search_index_status");
  ASSERT_TRUE(status.ok) << status.text;
  EXPECT_EQ(status.text, R"({"targetCount":0,"readyCount":0,"failedCount":0,"lastUpdatedAt":null,"modelState":"ready"})");
  // Both commands report how many embeddings they removed. The number is 0 because the generate
  // calls above failed and stored none.
  for (const char* name : {"delete_semantic_search_index", "rebuild_semantic_search_index"}) {
    const auto deleted = call(name);
    ASSERT_TRUE(deleted.ok) << deleted.text;
    EXPECT_EQ(core::Json::parse(deleted.text)["deletedEmbeddings"], 0);
  }
  // Comes last because it leaves the model `not_downloaded`, while the status check above expects
  // `ready`.
  const auto removed = call("delete_local_ai_embedding_model", {{"modelId", "marlovent-lexical-embedding-v1"}});
  ASSERT_TRUE(removed.ok);
  EXPECT_EQ(core::Json::parse(removed.text)["state"], "not_downloaded");
}

}  // namespace
}  // namespace marlovent::commands
