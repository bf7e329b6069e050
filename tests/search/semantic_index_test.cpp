/*
 * Follows analysed clipboard items through the semantic index: which are offered as candidates and
 * in what order, how a vector is generated, stored or reused, and how batches, counts and deletion
 * treat the rows. The fixture joins one temporary store to a model manager that works in the same
 * folder. Single generation needs the model prepared beforehand, while a batch prepares it when
 * needed. Time stands still unless a test advances the clock, so stored update times can be
 * compared exactly.
 */
#include <gtest/gtest.h>

#include "search/embedding_model_manager.h"
#include "search/lexical_embedding.h"
#include "search/search_store.h"
#include "storage/db_test_support.h"
#include "search/semantic_embeddings.h"
#include "search/semantic_index_store.h"

namespace marlovent::search {
namespace {

using test_support::AnalysisSpec;
using test_support::ItemSpec;
using test_support::SearchStore;

// Reads go through SQL as well as the public functions, so tests can check what was really stored,
// not just what was returned.
class SemanticIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manager shares the store's folder and clock, so its files disappear with the temporary
    // folder.
    auto models = new_embedding_model_manager(store_.dir(), store_.clock());
    ASSERT_TRUE(models.has_value());
    models_.emplace(std::move(*models));
  }

  // Adds an item with a completed, indexable analysis holding the given search text. Empty content
  // is replaced by a numbered text, so the items differ even when a test cares only about the
  // analysis.
  std::int64_t analysed(std::string search_text, ItemSpec spec = {}) {
    if (spec.content.empty()) spec.content = "content " + std::to_string(++serial_);
    const auto id = store_.add(spec);
    AnalysisSpec analysis;
    analysis.search_text = std::move(search_text);
    store_.add_analysis(id, analysis);
    return id;
  }

  // Keeps the order of the listing. An error gives an empty list as well, but also records a
  // failure, so it can't pass for "no candidates".
  std::vector<std::int64_t> candidate_ids(std::uint64_t limit = 8) {
    auto listed = list_semantic_embedding_candidates(store_.repository(), LOCAL_AI_SAFETY_MODEL_VERSION,
                                                     LEXICAL_EMBEDDING_MODEL_VERSION, limit);
    EXPECT_TRUE(listed.has_value());
    std::vector<std::int64_t> ids;
    if (listed) {
      for (const auto& candidate : *listed) ids.push_back(candidate.item_id);
    }
    return ids;
  }

  // Uses the same two model versions as candidate_ids, so counts and listing describe the same set
  // of items.
  SemanticSearchIndexCounts counts() {
    auto status =
        semantic_search_index_status(store_.repository(), LOCAL_AI_SAFETY_MODEL_VERSION, LEXICAL_EMBEDDING_MODEL_VERSION);
    EXPECT_TRUE(status.has_value());
    return status.value_or(SemanticSearchIndexCounts{});
  }

  // Passes the result on unchecked, because many tests expect an error from it.
  SemanticEmbeddingResult<SemanticSearchEmbeddingResult> generate(std::int64_t id) {
    return generate_semantic_search_embedding(store_.repository(), *models_, id);
  }

  // Each row comes back as one string with columns joined by "|": status, text, vector size in
  // bytes, dimensions.
  std::vector<std::string> rows_for(std::int64_t item) {
    return text_rows(fmt::format("SELECT status, search_text, LENGTH(embedding_blob), dimensions FROM "
                                 "semantic_search_embeddings WHERE item_id = {}", item));
  }
  // Empty when the item has no embedding row.
  std::string updated_at_of(std::int64_t item) {
    const auto found = text_rows(fmt::format("SELECT updated_at FROM semantic_search_embeddings WHERE item_id = {}", item));
    return found.empty() ? std::string() : found.front();
  }
  std::int64_t scalar(const std::string& sql) {
    auto guard = store_.repository().lock();
    EXPECT_TRUE(guard.has_value());
    auto value = (**guard).query_int64(sql);
    EXPECT_TRUE(value.has_value());
    // Counts are never negative, so -1 marks a failed query.
    return value.value_or(-1);
  }
  std::vector<std::string> text_rows(const std::string& sql) {
    auto guard = store_.repository().lock();
    EXPECT_TRUE(guard.has_value());
    return test_support::rows(**guard, sql);
  }

  void prepare_model() { ASSERT_TRUE(models_->prepare_local_ai_embedding_model(LEXICAL_EMBEDDING_MODEL_ID)); }

  // Declared before models_, so the folder and clock outlive the manager that was given them.
  SearchStore store_;
  std::optional<EmbeddingModelManager> models_;
  int serial_ = 0;
};

// The items are created in an order that matches neither the expected ranking nor its reverse, so
// only the score can produce the result.
TEST_F(SemanticIndexTest, CandidatesAreRankedByTheirScoreAndClamped) {
  const std::string long_error = "error " + std::string(394, 'x');  // 400 characters with a space
  ItemSpec pinned_image;
  pinned_image.kind = "image";
  pinned_image.pinned_at = "2025-01-01T00:00:00.000Z";
  const auto top = analysed(long_error, pinned_image);  // 24 + 20 + 10 + 18 = 72
  const auto spaced = analysed("plain words here");      // 0
  const auto unspaced = analysed("plainwordshere");      // -4
  const auto used = analysed("npm install left-pad");     // 14 + usage
  // Usage is capped: 20 pastes add at most 8, so this item reaches no more than 22, above 0 and -4
  // but far below 72.
  store_.exec(fmt::format("INSERT INTO clipboard_usage_stats (item_id, paste_count, copy_count, drag_paste_count) "
                          "VALUES ({}, 20, 0, 0)", used));                       // at most 8
  EXPECT_EQ(candidate_ids(), (std::vector<std::int64_t>{top, used, spaced, unspaced}));
  // A limit of 0 is raised to 1.
  EXPECT_EQ(candidate_ids(0).size(), 1u);
  // Ten more make 14 candidates, so a limit of 20 that gives 8 shows the upper bound, not a lack
  // of items.
  for (int i = 0; i < 10; ++i) analysed("more words " + std::to_string(i));
  EXPECT_EQ(candidate_ids(20).size(), 8u);
}

// Each item but the last breaks one rule, so a rule that stopped working would add a second id to
// the list.
TEST_F(SemanticIndexTest, ExcludedAndUnsuitableItemsAreNeitherListedNorCounted) {
  ItemSpec ignored;
  // The item carries a full path while the profile below says "vault", so the match must work
  // across the two forms.
  ignored.source_app_key = "C:\\Apps\\Vault.exe";
  analysed("from an ignored app", ignored);
  // Set after the item was saved: ignoring an app also applies to items already in the history.
  store_.set_setting("app_clipboard_profiles",
                     R"([{"appKey":"vault","appLabel":"Vault","behavior":"ignore","prioritize":false,"defaultFilter":"all","collectionBoardId":null}])");
  // Has the form of a GitHub access token; such text must stay out of the index.
  analysed("ghp_" + std::string(36, 'b'));
  const auto excluded = analysed("excluded by the user");
  store_.exec(fmt::format("INSERT INTO local_ai_user_overrides (item_id, exclude_from_semantic_search, updated_at) "
                          "VALUES ({}, 1, 't')", excluded));
  ItemSpec hidden;
  hidden.source_app_private = true;
  analysed("private source words", hidden);
  // Added by hand because analysed always writes a completed, indexable analysis.
  const auto pending = store_.add_text("pending analysis");
  AnalysisSpec running;
  running.status = "running";
  running.search_text = "still running";
  store_.add_analysis(pending, running);
  const auto unindexable = store_.add_text("not indexable");
  AnalysisSpec no_index;
  no_index.indexable = false;
  no_index.search_text = "not to be indexed";
  store_.add_analysis(unindexable, no_index);
  // Two characters are too few to be listed as a candidate.
  analysed("ab");
  const auto kept = analysed("the one that stays");

  EXPECT_EQ(candidate_ids(), std::vector<std::int64_t>{kept});
  // The target count must apply the same exclusions as the listing, or progress could never reach
  // its total.
  EXPECT_EQ(counts().target_count, 1u);
}

TEST_F(SemanticIndexTest, GenerationStoresReusesAndRefusesAsItsRulesSay) {
  // The outer spaces are there to be trimmed: both the hash and the stored text below are those of
  // the trimmed form.
  const auto item = analysed("  quarterly invoice figures  ");
  // Has to run before prepare_model, as the error depends on the model not being ready.
  EXPECT_EQ(generate(item).error().kind(), SemanticEmbeddingError::Kind::ModelNotPrepared);
  prepare_model();

  auto first = generate(item);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->status, "ready");
  EXPECT_FALSE(first->reused);
  EXPECT_EQ(first->dimensions, 384);
  EXPECT_EQ(first->source_text_hash, source_text_hash("quarterly invoice figures"));
  {
    auto stored = rows_for(item);
    ASSERT_EQ(stored.size(), 1u);
    // 384 dimensions at 4 bytes each make a vector of 1536 bytes.
    EXPECT_EQ(stored[0], "ready|quarterly invoice figures|1536|384");
  }
  // Moves the clock so that a rewrite would show as 00:00:05; the unchanged time proves that reuse
  // leaves the row alone.
  store_.clock().advance_ms(5000);
  auto second = generate(item);
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(second->reused);
  EXPECT_EQ(second->source_text_hash, first->source_text_hash);
  EXPECT_EQ(updated_at_of(item), "2026-01-01T00:00:00.000Z");

  // Punctuation alone gives nothing to embed. The failure is stored with an empty vector, and the
  // second attempt fails again without adding another row.
  const auto punctuation = analysed("!!! ... ???");
  EXPECT_EQ(generate(punctuation).error().kind(), SemanticEmbeddingError::Kind::Embedding);
  EXPECT_EQ(semantic_embedding_error_message(generate(punctuation).error()), "embedding生成に失敗しました");
  EXPECT_EQ(rows_for(punctuation), std::vector<std::string>{"failed|!!! ... ???|0|0"});

  // The ideographic space U+3000 counts as blank too, so after trimming no text is left; this is
  // also stored as a failed row.
  const auto blank = analysed(" \u3000 ");
  EXPECT_EQ(generate(blank).error().kind(), SemanticEmbeddingError::Kind::SearchTextMissing);
  EXPECT_EQ(rows_for(blank), std::vector<std::string>{"failed||0|0"});

  // The minimum length applies to the candidate listing only; asked for directly, a two-letter
  // text gets its vector.
  const auto two_letters = analysed("ok");
  EXPECT_EQ(generate(two_letters)->status, "ready");

  const auto unanalysed = store_.add_text("no analysis yet");
  EXPECT_EQ(generate(unanalysed).error().kind(), SemanticEmbeddingError::Kind::AnalysisMissing);
  // No item has this id, which is reported as a repository error, unlike an existing item without
  // an analysis.
  auto missing = generate(9999);
  EXPECT_EQ(missing.error().kind(), SemanticEmbeddingError::Kind::Repository);
  EXPECT_EQ(semantic_embedding_error_message(missing.error()), "意味検索インデックスを保存できませんでした");

  ItemSpec hidden;
  hidden.source_app_private = true;
  // Exclusion is checked here again, so asking for an item by id can't get round the rule that the
  // listing applies.
  EXPECT_EQ(generate(analysed("private words", hidden)).error().kind(), SemanticEmbeddingError::Kind::Excluded);
}

TEST_F(SemanticIndexTest, AChangedSearchTextMakesTheVectorStale) {
  prepare_model();
  const auto item = analysed("first text of the analysis");
  ASSERT_TRUE(generate(item).has_value());
  // A ready vector for the current text takes the item off the list.
  EXPECT_TRUE(candidate_ids().empty());
  EXPECT_EQ(counts().ready_count, 1u);
  // Changes only the analysis; the embedding row still says ready. The item becomes a candidate
  // again because the texts no longer agree.
  store_.exec(fmt::format("UPDATE local_ai_analysis_cache SET search_text = 'second text' WHERE item_id = {}", item));
  EXPECT_EQ(candidate_ids(), std::vector<std::int64_t>{item});
  const auto stale = counts();
  // A stale item is still a target but no longer counts as ready, so the counts show work left to
  // do.
  EXPECT_EQ(stale.target_count, 1u);
  EXPECT_EQ(stale.ready_count, 0u);
  // A text ending in a line break: stored trimmed, compared trimmed of
  // spaces only, so the item stays listed.
  store_.exec(fmt::format("UPDATE local_ai_analysis_cache SET search_text = 'third text' || char(10) WHERE item_id = {}",
                          item));
  ASSERT_TRUE(generate(item).has_value());
  EXPECT_EQ(candidate_ids(), std::vector<std::int64_t>{item});
}

TEST_F(SemanticIndexTest, BatchesPrepareTheModelCountAndRunOneAtATime) {
  const auto ready = analysed("words to embed");
  const auto failing = analysed("!!! ??? ...");
  const auto unindexed = store_.add_text("unindexed");
  AnalysisSpec no_index;
  no_index.indexable = false;
  no_index.search_text = "kept out";
  store_.add_analysis(unindexed, no_index);

  // The limit of 50 is cut to 8. Two items qualify: one is embedded and one fails, which doesn't
  // stop the batch. The model was not prepared beforehand, so modelPrepared is true.
  auto first = run_semantic_embedding_batch(store_.repository(), *models_, 50);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(to_json_value(*first).dump(),
            R"({"running":false,"stoppedReason":null,"requestedLimit":8,"candidateCount":2,"generatedCount":1,)"
            R"("reusedCount":0,"skippedCount":0,"failedCount":1,"modelPrepared":true})");
  EXPECT_TRUE(std::filesystem::exists(models_->model_dir() / "manifest.json"));
  // The flag must be down again after a batch, or every later one would be turned away.
  EXPECT_FALSE(semantic_embedding_batch_running().load());

  // The limit 0 becomes 1. The first item is ready and no longer listed, and the model is already
  // there, so modelPrepared is false this time.
  auto second = run_semantic_embedding_batch(store_.repository(), *models_, 0);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->requested_limit, 1u);
  EXPECT_EQ(second->candidate_count, 1u);  // the failed one, tried again
  EXPECT_EQ(second->failed_count, 1u);
  EXPECT_FALSE(second->model_prepared);
  (void)ready;
  (void)failing;

  // Stands in for a batch running elsewhere. The second one must return at once, as a success with
  // a reason and zero counts, and is lowered again before any assertion can end the test.
  semantic_embedding_batch_running().store(true);
  auto busy = run_semantic_embedding_batch(store_.repository(), *models_, 3);
  semantic_embedding_batch_running().store(false);
  ASSERT_TRUE(busy.has_value());
  EXPECT_EQ(to_json_value(*busy).dump(),
            R"({"running":true,"stoppedReason":"already_running","requestedLimit":3,"candidateCount":0,)"
            R"("generatedCount":0,"reusedCount":0,"skippedCount":0,"failedCount":0,"modelPrepared":false})");
}

TEST_F(SemanticIndexTest, DeletingTheIndexRemovesOnlyItsVersionAndReportsTheFreshStatus) {
  prepare_model();
  // Generated one by one, as a batch would take at most 8 of the 120.
  for (int i = 0; i < 120; ++i) ASSERT_TRUE(generate(analysed("text number " + std::to_string(i))).has_value());
  // Copies one row under another model version, making 121 rows in all, of which the status below
  // counts only the 120 of the current version.
  store_.exec("INSERT INTO semantic_search_embeddings SELECT item_id, content_hash, 'other-version', chunk_index, "
              "source_text_hash, search_text, embedding_blob, dimensions, norm, status, error_message, created_at, "
              "updated_at FROM semantic_search_embeddings LIMIT 1");
  auto before = get_semantic_search_index_status(store_.repository(), *models_);
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(before->counts.ready_count, 120u);
  EXPECT_EQ(before->counts.last_updated_at, "2026-01-01T00:00:00.000Z");

  // With the current version's rows gone, the last update is null, but all 120 items are targets
  // again and the prepared model is kept.
  auto deleted = delete_semantic_search_index(store_.repository(), *models_);
  ASSERT_TRUE(deleted.has_value());
  EXPECT_EQ(to_json_value(*deleted).dump(),
            R"({"deletedEmbeddings":120,"status":{"targetCount":120,"readyCount":0,"failedCount":0,)"
            R"("lastUpdatedAt":null,"modelState":"ready"}})");
  // The row left over is the copy with the other version.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM semantic_search_embeddings"), 1);
  // Deleting items takes their embeddings with them, whatever the model version.
  store_.exec("DELETE FROM clipboard_items");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM semantic_search_embeddings"), 0);
}

}  // namespace
}  // namespace marlovent::search
