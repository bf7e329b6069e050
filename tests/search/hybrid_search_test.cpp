/*
 * Checks the search that mixes word matches with vector similarity, from its scoring parts up to
 * whole queries against a store. The first tests call the pure functions: window size, query
 * expansion, text score, exact feature and weighted sum. The fixture then plants embedding rows
 * with a chosen dot product against a fixed query, so a test can predict the semantic score
 * without computing real embeddings. Items must be added before their vectors, because a vector
 * row copies the content hash of its item.
 */
#include "search/hybrid_search.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "search/lexical_embedding.h"
#include "search/search_store.h"

namespace marlovent::search {
namespace {

using test_support::ItemSpec;
using test_support::request_for;
using test_support::SearchStore;

// The window is min(limit + offset + 48, max(limit, 160)). For 50 and 0 the sum 98 is the smaller;
// for 200 and 0 the sum 248 is cut to the limit, 200; for 10 and 500 the sum 558 is cut to 160.
TEST(HybridSearchWindow, IsLimitPlusOffsetPlus48UpToTheLargerOfLimitAnd160) {
  EXPECT_EQ(hybrid_search_window(50, 0), 98u);
  EXPECT_EQ(hybrid_search_window(200, 0), 200u);
  EXPECT_EQ(hybrid_search_window(10, 500), 160u);
  EXPECT_EQ(hybrid_search_window(1000, 0), 1000u);
}

// Triggers are found inside words and without regard to case, so `build` matches through `ui`,
// `border` through `order` and `author` through `auth`. The typed query stays in front unchanged.
// A group's appended words are not all triggers: `error` appears in the login group, yet `Payment
// ERROR` does not pull that group in.
TEST(SemanticQueryExpansion, AppendsEachMatchingGroupOnceInGroupOrder) {
  const std::string login =
      "login signin sign-in authentication auth failed failure error cannot unable denied credential password";
  const std::string billing = "invoice receipt order payment paid billing bill charge purchase subscription checkout";
  const std::string ui = "react css ui layout render rendering display style component visual broken overflow alignment";
  const std::string failure = "error exception failed failure stack trace crash problem issue";
  EXPECT_EQ(expand_semantic_query("ログインできない"), "ログインできない " + login);
  EXPECT_EQ(expand_semantic_query("Payment ERROR"), "Payment ERROR " + billing + " " + failure);
  EXPECT_EQ(expand_semantic_query("build"), "build " + ui);
  EXPECT_EQ(expand_semantic_query("border"), "border " + billing);
  EXPECT_EQ(expand_semantic_query("author"), "author " + login);
  EXPECT_EQ(expand_semantic_query("nothing here"), "nothing here");
}

// One of two query words gives 0.2, both words in another order 0.9, and the whole query as a run
// 1.0 once case and repeated spaces are evened out. A blank query or an empty text scores 0.
TEST(TextMatchScore, RewardsTheWholeQueryThenEveryWordThenTheShareOfWords) {
  EXPECT_DOUBLE_EQ(text_match_score("xx foo yy", "foo bar"), 0.2);
  EXPECT_DOUBLE_EQ(text_match_score("bar foo", "foo bar"), 0.9);
  EXPECT_DOUBLE_EQ(text_match_score("foo bar baz", "Foo  Bar"), 1.0);
  EXPECT_DOUBLE_EQ(text_match_score("anything", "   "), 0.0);
  EXPECT_DOUBLE_EQ(text_match_score("", "foo"), 0.0);
}

TEST(ExactFeature, MatchesWholeFieldsSingleTokensAndFileNames) {
  history::HistoryItem item;
  item.content = "Invoice 2024-05.pdf sent";
  EXPECT_TRUE(exact_feature_matches(item, normalize_search_text("2024-05.pdf")));
  // `invoice 2024` is part of the content but neither a whole field nor one token, so the exact
  // feature rejects it, while the text score below gives the same words a full 1.0.
  EXPECT_FALSE(exact_feature_matches(item, normalize_search_text("invoice 2024")));
  EXPECT_TRUE(exact_feature_matches(item, normalize_search_text("INVOICE   2024-05.PDF  SENT")));
  EXPECT_DOUBLE_EQ(text_match_score(item.content, "invoice 2024"), 1.0);
  item.local_ai_summary = "Quarterly numbers";
  // The query argument must already be normalised; this literal is lower case with single spaces,
  // so it can be passed as it is.
  EXPECT_TRUE(exact_feature_matches(item, "quarterly numbers"));
  history::HistoryFileItem file;
  file.file_name = "Report Final.docx";
  item.file_items.push_back(file);
  EXPECT_TRUE(exact_feature_matches(item, "report final.docx"));
  EXPECT_FALSE(exact_feature_matches(item, ""));
}

// In Smart mode the three full lexical features add up to 188 and a pin adds 20. In SemanticOnly
// mode a similarity of 0.5 gives 50, a weight of 100.
TEST(HybridScore, AddsTheWeightedFeaturesOfEachMode) {
  HybridFeatures first_lexical;
  first_lexical.exact = 1.0;
  first_lexical.text = 1.0;
  first_lexical.rank = 1.0;
  EXPECT_EQ(hybrid_score(HistorySearchMode::Smart, first_lexical), 188.0);
  first_lexical.pinned = true;
  EXPECT_EQ(hybrid_score(HistorySearchMode::Smart, first_lexical), 208.0);
  HybridFeatures semantic;
  semantic.sem = 0.5;
  EXPECT_EQ(hybrid_score(HistorySearchMode::SemanticOnly, semantic), 50.0);
}

// A store whose items carry chosen vectors, so dot products are known.
class HybridSearchTest : public ::testing::Test {
 protected:
  // One token, "abc": -1 at index 186 once normalised.
  static constexpr std::string_view kQuery = "abc";
  static constexpr std::size_t kIndex = 186;

  // Inserts through a SELECT on the item, so the row takes the item's current content hash and
  // counts as up to date. An unknown item id would select no row and insert nothing without an
  // error. The norm is written as 1.0 whatever the values are, so a test controls the dot product
  // alone.
  void store_vector(std::int64_t item, std::vector<float> values, std::string updated_at = "2026-01-01T00:00:00.000Z") {
    const auto blob = embedding_to_le_bytes(values);
    auto guard = store_.repository().lock();
    ASSERT_TRUE(guard.has_value());
    auto insert = (**guard).prepare(
        "INSERT INTO semantic_search_embeddings (item_id, content_hash, embedding_model_version, chunk_index, "
        "source_text_hash, search_text, embedding_blob, dimensions, norm, status, created_at, updated_at) SELECT id, "
        "content_hash, ?2, 0, 'h', 'some search text', ?3, 384, 1.0, 'ready', 't', ?4 FROM clipboard_items WHERE id = "
        "?1");
    ASSERT_TRUE(insert.has_value());
    ASSERT_TRUE(insert->bind_all(item, LEXICAL_EMBEDDING_MODEL_VERSION, std::span<const std::byte>(blob), updated_at));
    ASSERT_TRUE(insert->run());
  }
  // A vector whose dot product with the query vector is `dot`.
  static std::vector<float> with_dot(float dot) {
    std::vector<float> values(LEXICAL_EMBEDDING_DIMENSIONS, 0.0f);
    // The query vector holds -1 at this index and 0 elsewhere, so storing -0.5 gives a product of
    // 0.5.
    values[kIndex] = -dot;
    return values;
  }

  std::vector<std::int64_t> query(HistorySearchMode mode, std::string text = std::string(kQuery)) {
    return store_.query_ids(request_for(std::move(text), mode));
  }

  SearchStore store_;
};

TEST_F(HybridSearchTest, OnlyScoresFromTheMinimumAreHits) {
  // Expansion must leave the query alone; added words would spread the query vector over more
  // indexes, and with_dot would no longer give the chosen product.
  ASSERT_EQ(expand_semantic_query(kQuery), kQuery);
  const auto below = store_.add_text("first unrelated");
  const auto at = store_.add_text("second unrelated");
  store_vector(below, with_dot(0.0149f));
  store_vector(at, with_dot(0.0151f));
  EXPECT_EQ(query(HistorySearchMode::SemanticOnly), std::vector<std::int64_t>{at});
}

TEST_F(HybridSearchTest, SemanticOnlyNeedsAHitWhileSmartKeepsLexicalMatches) {
  const auto lexical = store_.add_text("abc written out");
  const auto semantic = store_.add_text("unrelated words");
  store_vector(semantic, with_dot(0.5f));
  EXPECT_EQ(query(HistorySearchMode::SemanticOnly), std::vector<std::int64_t>{semantic});
  // The lexical match scores text 1 + exact token 1 + rank: far above 0.5 × 90.
  EXPECT_EQ(query(HistorySearchMode::Smart), (std::vector<std::int64_t>{lexical, semantic}));

  store_.set_setting("semantic_search_enabled", "false");
  EXPECT_TRUE(query(HistorySearchMode::SemanticOnly).empty());
  EXPECT_EQ(query(HistorySearchMode::Smart), std::vector<std::int64_t>{lexical});
  // Switched on again first, so the empty answer below comes from the query and not from the
  // setting.
  store_.set_setting("semantic_search_enabled", "true");
  // No tokens in the query: no query vector.
  EXPECT_TRUE(query(HistorySearchMode::SemanticOnly, "!!!").empty());
}

TEST_F(HybridSearchTest, StoredVectorsOfExcludedOrFilteredItemsAreNeverHits) {
  ItemSpec ignored;
  ignored.content = "from an ignored application";
  ignored.source_app_key = "Secretive.exe";
  const auto from_ignored = store_.add(ignored);
  ItemSpec hidden;
  hidden.content = "private source";
  hidden.source_app_private = true;
  const auto from_private = store_.add(hidden);
  const auto excluded = store_.add_text("excluded by the user");
  const auto stale = store_.add_text("content changed since");
  const auto secret = store_.add_text("secret search text");
  const auto image = store_.add(test_support::item_spec("image:x", "image"));
  const auto kept = store_.add_text("kept");
  // All seven get the same high similarity, so a missing one was dropped by a rule and not by its
  // score. The vectors go in before the changes below, which is what leaves the `stale` row with
  // an outdated content hash.
  for (const auto id : {from_ignored, from_private, excluded, stale, secret, image, kept}) {
    store_vector(id, with_dot(0.9f));
  }
  // The profile key `secretive` has to match the item's `Secretive.exe`, so the two are compared
  // without case and extension.
  store_.set_setting("app_clipboard_profiles",
                     R"([{"appKey":"secretive","appLabel":"S","behavior":"ignore","prioritize":false,"defaultFilter":"all","collectionBoardId":null}])");
  store_.exec(fmt::format("INSERT INTO local_ai_user_overrides (item_id, exclude_from_semantic_search, updated_at) "
                          "VALUES ({}, 1, 't')", excluded));
  store_.exec(fmt::format("UPDATE clipboard_items SET content_hash = 'new' WHERE id = {}", stale));
  // Changes the stored search text and not the item's content, so the row is judged by the text
  // kept beside the vector.
  store_.exec(fmt::format("UPDATE semantic_search_embeddings SET search_text = 'ghp_{}' WHERE item_id = {}",
                          std::string(36, 'a'), secret));

  auto request = request_for(std::string(kQuery), HistorySearchMode::SemanticOnly);
  request.kind = HistoryKindFilter::Text;
  EXPECT_EQ(store_.query_ids(request), std::vector<std::int64_t>{kept});
}

TEST_F(HybridSearchTest, OnlyTheNewest800VectorsAreCompared) {
  // Creates ids 1 to 801 with one shared copy time. The vectors below derive their update time
  // from the id, so id 1 gets 00:00:01 and is the oldest, while id 801 gets 00:13:21 and is the
  // newest.
  store_.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 801) "
      "INSERT INTO clipboard_items (content, content_hash, item_kind, created_at, last_copied_at) "
      "SELECT 'item ' || i, 'text:' || i, 'text', 't', '2025-01-01T00:00:00.000Z' FROM n");
  const auto blob = embedding_to_le_bytes(with_dot(0.5f));
  {
    auto guard = store_.repository().lock();
    ASSERT_TRUE(guard.has_value());
    auto insert = (**guard).prepare(
        "INSERT INTO semantic_search_embeddings (item_id, content_hash, embedding_model_version, chunk_index, "
        "source_text_hash, search_text, embedding_blob, dimensions, norm, status, created_at, updated_at) SELECT id, "
        "content_hash, ?1, 0, 'h', 'text', ?2, 384, 1.0, 'ready', 't', printf('2026-01-01T00:%02d:%02d.000Z', id / 60, "
        "id % 60) FROM clipboard_items");
    ASSERT_TRUE(insert.has_value());
    ASSERT_TRUE(insert->bind_all(LEXICAL_EMBEDDING_MODEL_VERSION, std::span<const std::byte>(blob)));
    ASSERT_TRUE(insert->run());
  }
  // A limit of 1000 makes the result window 1000 as well, so the count of 800 can come only from
  // the cap on compared vectors.
  auto request = request_for(std::string(kQuery), HistorySearchMode::SemanticOnly, 1000);
  const auto ids = store_.query_ids(request);
  EXPECT_EQ(ids.size(), 800u);
  EXPECT_EQ(std::find(ids.begin(), ids.end(), 1), ids.end());  // the oldest vector
  // Equal scores: the more recently copied first, then the higher id.
  EXPECT_EQ(ids.front(), 801);
}

TEST_F(HybridSearchTest, EqualScoresPutPinnedItemsFirstThenTheNewest) {
  using test_support::item_spec;
  // Both pins share a copy time and differ in pin time, which alone can order them. A similarity
  // of 0.5 gives 50 points, or 55 with the pin, so the pins lead even though `newer` was copied
  // months later.
  const auto old_pin = store_.add(item_spec("a", "text", "2025-01-01T00:00:00.000Z", "2025-02-01T00:00:00.000Z"));
  const auto new_pin = store_.add(item_spec("b", "text", "2025-01-01T00:00:00.000Z", "2025-03-01T00:00:00.000Z"));
  const auto older = store_.add(item_spec("c", "text", "2025-01-01T00:00:00.000Z"));
  const auto newer = store_.add(item_spec("d", "text", "2025-06-01T00:00:00.000Z"));
  for (const auto id : {old_pin, new_pin, older, newer}) store_vector(id, with_dot(0.5f));
  // The pin bonus of 5 decides before the tie-breaks do.
  EXPECT_EQ(query(HistorySearchMode::SemanticOnly), (std::vector<std::int64_t>{new_pin, old_pin, newer, older}));
}

}  // namespace
}  // namespace marlovent::search
