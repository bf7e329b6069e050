// The analysis rows and overrides in the history database, and the choice
// of items for automatic analysis.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ai/analysis_cache.h"
#include "history/store_fixture.h"

namespace marlovent::ai {
namespace {

const std::string kTag(LOCAL_AI_SAFETY_MODEL_VERSION);

class AnalysisCache : public test_support::StoreTest {
 protected:
  std::string hash_of(std::int64_t id) {
    return query("SELECT content_hash FROM clipboard_items WHERE id = " + std::to_string(id)).at(0);
  }

  AnalysisCacheWrite completed(std::int64_t id) {
    AnalysisCacheWrite write;
    write.item_id = id;
    write.content_hash = hash_of(id);
    write.model_version = kTag;
    write.status = "completed";
    write.label = "memo";
    return write;
  }

  std::vector<std::int64_t> candidate_ids(std::uint64_t wanted) {
    std::vector<std::int64_t> ids;
    const auto candidates = list_auto_analysis_candidates(repo(), kTag, wanted).value();
    for (const auto& basics : candidates) ids.push_back(basics.id);
    return ids;
  }

  void exec(const std::string& sql) { ASSERT_TRUE(db().exec(sql).has_value()) << sql; }
};

TEST_F(AnalysisCache, WritesRoundTripAndReplaceWholeRows) {
  const auto id = insert_item("text", "some note worth keeping", "2026-01-01T00:00:00.000Z");
  AnalysisCacheWrite failed = completed(id);
  failed.status = "failed";
  failed.label.reset();
  failed.error_message = "ローカルAI分析に失敗しました";
  auto written = upsert_local_ai_analysis_cache(repo(), failed).value();
  EXPECT_EQ(written.completed_at, std::nullopt);

  AnalysisCacheWrite done = completed(id);
  done.summary = "  a summary  ";
  done.keywords = {"alpha", " ", "beta"};
  done.reason = "  because ";
  done.confidence = 0.8;
  done.prompt_version = "v1";
  written = upsert_local_ai_analysis_cache(repo(), done).value();
  EXPECT_EQ(written.completed_at, "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(written.search_text, "memo\na summary\nalpha\nbeta");
  EXPECT_EQ(written.reason, "because");

  auto read = get_local_ai_analysis_cache(repo(), id, hash_of(id), kTag).value().value();
  EXPECT_EQ(to_json_value(read), to_json_value(written));
  EXPECT_EQ(read.error_message, std::nullopt);  // the failed row's columns are gone
  EXPECT_EQ(count("SELECT COUNT(*) FROM local_ai_analysis_cache"), 1);
  EXPECT_FALSE(get_local_ai_analysis_cache(repo(), id, "other-hash", kTag).value().has_value());
}

TEST_F(AnalysisCache, NonFiniteConfidenceAndBadKeywordsJson) {
  const auto id = insert_item("text", "some note worth keeping", "2026-01-01T00:00:00.000Z");
  auto write = completed(id);
  write.confidence = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(upsert_local_ai_analysis_cache(repo(), write)->confidence, std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM local_ai_analysis_cache WHERE confidence IS NULL"), 1);
  exec("UPDATE local_ai_analysis_cache SET keywords_json = 'not json'");
  EXPECT_TRUE(get_local_ai_analysis_cache(repo(), id, hash_of(id), kTag).value()->keywords.empty());
}

TEST_F(AnalysisCache, WriteForAGoneItemFails) {
  AnalysisCacheWrite write;
  write.item_id = 1;
  write.content_hash = "h";
  write.model_version = kTag;
  write.status = "completed";
  EXPECT_EQ(upsert_local_ai_analysis_cache(repo(), write).error().kind(),
            storage::ClipboardRepositoryError::Kind::Database);
}

TEST_F(AnalysisCache, BasicsAndOverrides) {
  const auto id = insert_item("image", "", "2026-01-01T00:00:00.000Z");
  exec("UPDATE clipboard_items SET image_width = 4000, image_height = 3000 WHERE id = " + std::to_string(id));
  auto basics = get_item_analysis_basics(repo(), id).value();
  EXPECT_EQ(basics.item_kind, history::ClipboardItemKind::image);
  EXPECT_EQ(basics.image_width, 4000);
  EXPECT_EQ(get_item_analysis_basics(repo(), 999).error().kind(), storage::ClipboardRepositoryError::Kind::NotFound);

  EXPECT_FALSE(get_local_ai_user_override(repo(), id).value().has_value());
  exec("INSERT INTO local_ai_user_overrides (item_id, user_label, user_keywords_json, exclude_from_ai, updated_at) "
       "VALUES (" + std::to_string(id) + ", 'mine', NULL, 1, '2026-01-01T00:00:00.000Z')");
  auto override_row = get_local_ai_user_override(repo(), id).value().value();
  EXPECT_TRUE(override_row.exclude_from_ai);
  EXPECT_FALSE(override_row.exclude_from_semantic_search);
  EXPECT_TRUE(override_row.user_keywords.empty());
  EXPECT_EQ(override_row.user_label, "mine");
}

TEST_F(AnalysisCache, CandidatesKeepOnlyPromisingItems) {
  const auto good = insert_item("text", "function parse() { return 1; }", "2026-01-01T00:00:01.000Z");
  insert_item("text", "short text!", "2026-01-01T00:00:02.000Z");                // 11 characters
  insert_item("text", std::string(20'001, 'x'), "2026-01-01T00:00:03.000Z");    // too long
  insert_item("image", "", "2026-01-01T00:00:04.000Z");                         // no OCR text
  insert_item("text", "12 34 - 56 78", "2026-01-01T00:00:05.000Z");
  insert_item("text", "-----BEGIN PRIVATE KEY-----\nabc\n-----END PRIVATE KEY-----", "2026-01-01T00:00:06.000Z");
  const auto files = insert_item("file", "/tmp/a.txt", "2026-01-01T00:00:07.000Z");
  const auto ignored = insert_item("text", "a note from the ignored app", "2026-01-01T00:00:08.000Z");
  exec("UPDATE clipboard_items SET source_app_key = 'vault' WHERE id = " + std::to_string(ignored));
  set_setting("app_clipboard_profiles",
              R"([{"appKey":"vault","appLabel":"Vault","behavior":"ignore","prioritize":false,)"
              R"("defaultFilter":"all","collectionBoardId":null}])");
  const auto private_item = insert_item("file", "/tmp/b.txt", "2026-01-01T00:00:09.000Z");
  exec("UPDATE clipboard_items SET source_app_private = 1 WHERE id = " + std::to_string(private_item));
  const auto excluded = insert_item("file", "/tmp/c.txt", "2026-01-01T00:00:10.000Z");
  exec("INSERT INTO local_ai_user_overrides (item_id, exclude_from_ai, updated_at) VALUES (" +
       std::to_string(excluded) + ", 1, 'now')");

  // The file list scores 12, the code text 14: code first.
  EXPECT_EQ(candidate_ids(8), (std::vector<std::int64_t>{good, files}));
  EXPECT_EQ(candidate_ids(0), std::vector<std::int64_t>{good});

  // A completed row for the same content under another item id hides it.
  const auto twin = insert_item("text", "other", "2026-01-01T00:00:11.000Z");
  auto write = completed(twin);
  write.content_hash = hash_of(good);
  upsert_local_ai_analysis_cache(repo(), write).value();
  EXPECT_EQ(candidate_ids(8), std::vector<std::int64_t>{files});
}

TEST_F(AnalysisCache, PoisonedStoreIsLock) {
  poison_store();
  EXPECT_EQ(get_item_analysis_basics(repo(), 1).error().kind(), storage::ClipboardRepositoryError::Kind::Lock);
  EXPECT_EQ(list_auto_analysis_candidates(repo(), kTag, 1).error().kind(),
            storage::ClipboardRepositoryError::Kind::Lock);
}

}  // namespace
}  // namespace marlovent::ai
