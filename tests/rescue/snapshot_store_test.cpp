// The work-snapshot store over a real database file: saving, listing,
// searching, deleting, AI metadata and pruning, read back through the
// records and, where the columns matter, straight from the tables.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/time.h"
#include "history/content_hash.h"
#include "history/store_fixture.h"
#include "rescue/snapshot_ai.h"
#include "rescue/snapshot_prune.h"
#include "rescue/snapshot_queries.h"
#include "rescue/snapshot_save.h"

namespace marlovent::rescue {
namespace {

using storage::ClipboardRepositoryError;
using Kind = ClipboardRepositoryError::Kind;

SaveWorkSnapshotRequest request(std::string content, std::optional<std::string> title = "Draft",
                                WorkSnapshotCaptureReason reason = WorkSnapshotCaptureReason::Interval) {
  SaveWorkSnapshotRequest out;
  out.app_key = "notepad";
  out.app_name = "Notepad";
  out.window_title = std::move(title);
  out.field_hint = "Text Editor";
  out.content = std::move(content);
  out.capture_reason = reason;
  return out;
}

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  out.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

class SnapshotStoreTest : public test_support::StoreTest {
 protected:
  SaveWorkSnapshotResult save(SaveWorkSnapshotRequest req) {
    auto saved = save_work_snapshot(repo(), std::move(req));
    EXPECT_TRUE(saved.has_value()) << (saved ? "" : saved.error().debug_string());
    return saved ? *saved : SaveWorkSnapshotResult{};
  }
  Kind save_error(SaveWorkSnapshotRequest req) {
    auto saved = save_work_snapshot(repo(), std::move(req));
    EXPECT_FALSE(saved.has_value());
    return saved ? Kind::Io : saved.error().kind();
  }
  void set_ai(std::int64_t group, std::string_view hash_sql) {
    test_support::exec_or_fail(db(), "UPDATE work_snapshot_groups SET ai_content_hash = " + std::string(hash_sql) +
                                         ", ai_category = 'memo', ai_summary = 's', ai_keywords_json = '[\"k\"]', "
                                         "ai_status = 'completed', ai_updated_at = 'x' WHERE id = " +
                                         std::to_string(group));
  }
  std::vector<std::int64_t> ids(const storage::RepositoryResult<std::vector<WorkSnapshotGroup>>& groups) {
    std::vector<std::int64_t> out;
    EXPECT_TRUE(groups.has_value());
    if (groups) {
      for (const auto& group : *groups) out.push_back(group.id);
    }
    return out;
  }
};

TEST_F(SnapshotStoreTest, SaveRefusesBlankAndOverlongContentBeforeWriting) {
  EXPECT_EQ(save_error(request(" \t\r\n\u3000")), Kind::InvalidWorkSnapshot);
  // Characters, not bytes: 100,000 three-byte characters fit, one more does not.
  const auto fits = save(request(repeat("あ", 100'000)));
  EXPECT_EQ(fits.version.content_length, 100'000);
  EXPECT_EQ(save_error(request(repeat("あ", 100'001))), Kind::InvalidWorkSnapshot);
  EXPECT_EQ(count("SELECT COUNT(*) FROM work_snapshot_versions"), 1);
}

TEST_F(SnapshotStoreTest, SaveKeepsContentUntrimmedAndNormalisesTheIdentity) {
  SaveWorkSnapshotRequest req = request("  hello  ");
  req.app_key = "C:\\Tools\\Foo.EXE";
  req.app_name = std::nullopt;
  req.window_title = "  " + test_support::letters(200) + "  ";
  req.field_hint = " \u3000 ";
  const auto saved = save(req);
  EXPECT_EQ(saved.version.content, "  hello  ");
  EXPECT_EQ(saved.version.content_hash, history::content_hash_hex("  hello  "));
  EXPECT_EQ(saved.group.app_key, "foo");
  EXPECT_EQ(saved.group.app_name, "foo");
  EXPECT_EQ(saved.group.window_title, test_support::letters(180));
  EXPECT_EQ(saved.group.field_hint, std::nullopt);

  // A blank name without a key stores NULL for both.
  SaveWorkSnapshotRequest nameless = request("x");
  nameless.app_key = std::nullopt;
  nameless.app_name = "   ";
  const auto other = save(nameless);
  EXPECT_EQ(other.group.app_key, std::nullopt);
  EXPECT_EQ(other.group.app_name, std::nullopt);
}

TEST_F(SnapshotStoreTest, RepeatedTextKeepsItsFirstVersionAndMovesTheGroup) {
  const auto first = save(request("same text"));
  clock_.advance_ms(1000);
  const auto second = save(request("same text", "Draft", WorkSnapshotCaptureReason::Paste));
  EXPECT_TRUE(first.saved_version);
  EXPECT_FALSE(second.saved_version);
  EXPECT_EQ(second.version, first.version);
  EXPECT_EQ(second.group.id, first.group.id);
  EXPECT_EQ(second.group.latest_capture_reason, "paste");
  EXPECT_EQ(second.group.last_seen_at, "2026-01-01T00:00:01.000Z");
  EXPECT_EQ(second.group.first_seen_at, "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(second.group.version_count, 1);
}

TEST_F(SnapshotStoreTest, ChangingTheLatestTextClearsTheAiColumnsEachTime) {
  const auto a = save(request("text A"));
  set_ai(a.group.id, "latest_content_hash");
  const auto b = save(request("text B"));
  EXPECT_EQ(b.group.ai_status, std::nullopt);
  EXPECT_EQ(b.group.ai_keywords, std::vector<std::string>{});
  set_ai(a.group.id, "latest_content_hash");
  const auto again = save(request("text A"));
  EXPECT_FALSE(again.saved_version);
  EXPECT_EQ(again.group.version_count, 2);
  EXPECT_EQ(again.group.latest_content_hash, history::content_hash_hex("text A"));
  EXPECT_EQ(query("SELECT COALESCE(ai_content_hash, 'NULL') || ai_keywords_json || COALESCE(ai_status, 'NULL') "
                  "FROM work_snapshot_groups"),
            std::vector<std::string>{"NULL[]NULL"});
  // The same latest text again keeps what describes it.
  set_ai(a.group.id, "latest_content_hash");
  EXPECT_EQ(save(request("text A")).group.ai_status, "completed");
}

TEST_F(SnapshotStoreTest, ScoresAreClampedAndTheLikelyLostMarkIsNeverCleared) {
  SaveWorkSnapshotRequest high = request("high");
  high.sensitive_score = 250;
  high.is_likely_lost = true;
  SaveWorkSnapshotRequest low = request("low");
  low.sensitive_score = -5;
  EXPECT_EQ(save(high).version.sensitive_score, 100);
  const auto later = save(low);
  EXPECT_EQ(later.version.sensitive_score, 0);
  EXPECT_TRUE(later.group.is_likely_lost);
}

TEST_F(SnapshotStoreTest, AnExcludedGroupIsNeverMatchedAndTheNewestOfTwinsIs) {
  const auto first = save(request("one"));
  test_support::exec_or_fail(db(), "UPDATE work_snapshot_groups SET excluded = 1");
  const auto second = save(request("two"));
  EXPECT_NE(second.group.id, first.group.id);
  test_support::exec_or_fail(db(), "UPDATE work_snapshot_groups SET excluded = 0");
  clock_.advance_ms(5);
  EXPECT_EQ(save(request("three")).group.id, second.group.id);
}

TEST_F(SnapshotStoreTest, ListingsBoundTheirLimitAndPutPinnedFirst) {
  for (int i = 0; i < 520; ++i) {
    save(request("text " + std::to_string(i), "window " + std::to_string(i)));
    clock_.advance_ms(1);
  }
  EXPECT_EQ(list_recent_work_snapshots(repo(), 0)->size(), 100u);
  EXPECT_EQ(list_recent_work_snapshots(repo(), 1000)->size(), 500u);
  ASSERT_TRUE(pin_work_snapshot_group(repo(), 1, true).has_value());
  ASSERT_TRUE(mark_work_snapshot_likely_lost(repo(), 2).value());
  EXPECT_EQ(ids(list_recent_work_snapshots(repo(), 2)), (std::vector<std::int64_t>{1, 520}));
  EXPECT_EQ(ids(list_likely_lost_work_snapshots(repo(), 5)), (std::vector<std::int64_t>{2}));
}

TEST_F(SnapshotStoreTest, UnreadableKeywordsListAsEmpty) {
  const auto group = save(request("x")).group.id;
  for (const std::string stored : {"not json", "[1]", "[]"}) {
    test_support::exec_or_fail(db(), "UPDATE work_snapshot_groups SET ai_keywords_json = '" + stored + "'");
    auto detail = get_work_snapshot_detail(repo(), group);
    ASSERT_TRUE(detail.has_value());
    EXPECT_EQ(detail->group.ai_keywords, std::vector<std::string>{}) << stored;
  }
}

TEST_F(SnapshotStoreTest, SearchMatchesTermsLiterallyInAnyPlace) {
  const auto underscore = save(request("a_b", "w1")).group.id;
  const auto other = save(request("axb", "w2")).group.id;
  const auto percent = save(request("50% off", "w3")).group.id;
  save(request("500 off", "w4"));
  const auto foo_bar = save(request("older bar", "foo window")).group.id;
  save(request("newest", "foo window"));
  save(request("only foo", "w6"));
  const auto slash = save(request("C:\\dir", "w7")).group.id;

  EXPECT_EQ(ids(search_work_snapshots(repo(), "a_b", 0)), std::vector<std::int64_t>{underscore});
  EXPECT_EQ(ids(search_work_snapshots(repo(), "AXB", 0)), std::vector<std::int64_t>{other});
  EXPECT_EQ(ids(search_work_snapshots(repo(), "50%", 0)), std::vector<std::int64_t>{percent});
  EXPECT_EQ(ids(search_work_snapshots(repo(), " foo \n bar ", 0)), std::vector<std::int64_t>{foo_bar});
  EXPECT_EQ(ids(search_work_snapshots(repo(), ":\\d", 0)), std::vector<std::int64_t>{slash});
  // Only ASCII letters fold.
  save(request("ＡＢＣ", "w8"));
  EXPECT_TRUE(ids(search_work_snapshots(repo(), "ａｂｃ", 0)).empty());
  // A blank query is the recent list.
  EXPECT_EQ(ids(search_work_snapshots(repo(), " \t\n", 3)), ids(list_recent_work_snapshots(repo(), 3)));
}

TEST_F(SnapshotStoreTest, SearchSeesAiMetadataOnlyWhileItIsCurrent) {
  const auto group = save(request("plain words")).group.id;
  set_ai(group, "latest_content_hash");
  EXPECT_EQ(ids(search_work_snapshots(repo(), "memo", 0)), std::vector<std::int64_t>{group});
  save(request("new words"));
  set_ai(group, "'stale'");
  EXPECT_TRUE(ids(search_work_snapshots(repo(), "memo", 0)).empty());
}

TEST_F(SnapshotStoreTest, SearchOrdersPinnedThenLikelyLostThenRecent) {
  const auto pinned = save(request("term", "a")).group.id;
  const auto lost = save(request("term", "b")).group.id;
  clock_.advance_ms(10);
  const auto recent = save(request("term", "c")).group.id;
  ASSERT_TRUE(pin_work_snapshot_group(repo(), pinned, true).has_value());
  ASSERT_TRUE(mark_work_snapshot_likely_lost(repo(), lost).has_value());
  EXPECT_EQ(ids(search_work_snapshots(repo(), "term", 0)), (std::vector<std::int64_t>{pinned, lost, recent}));
}

TEST_F(SnapshotStoreTest, DeletingVersionsRepointsTheGroupAndTheLastTakesIt) {
  const auto first = save(request("first"));
  clock_.advance_ms(1000);
  const auto second = save(request("second", "Draft", WorkSnapshotCaptureReason::Enter));
  set_ai(first.group.id, "latest_content_hash");
  ASSERT_TRUE(pin_work_snapshot_group(repo(), first.group.id, true).has_value());

  EXPECT_EQ(delete_work_snapshot_version(repo(), second.version.id).value(), true);
  EXPECT_EQ(delete_work_snapshot_version(repo(), second.version.id).value(), false);
  auto detail = get_work_snapshot_detail(repo(), first.group.id);
  ASSERT_TRUE(detail.has_value());
  EXPECT_EQ(detail->group.latest_content_hash, first.version.content_hash);
  EXPECT_EQ(detail->group.last_seen_at, first.version.created_at);
  EXPECT_EQ(detail->group.latest_capture_reason, "interval");
  EXPECT_EQ(detail->group.ai_status, "completed");  // left alone, now stale
  EXPECT_EQ(detail->versions.size(), 1u);

  // The only version of a pinned group takes the group with it.
  EXPECT_EQ(delete_work_snapshot_version(repo(), first.version.id).value(), true);
  EXPECT_EQ(get_work_snapshot_detail(repo(), first.group.id).error().kind(), Kind::NotFound);
}

TEST_F(SnapshotStoreTest, DetailListsVersionsNewestFirstAndUnknownIdsAreNotFound) {
  const auto a = save(request("a"));
  const auto b = save(request("b"));  // same instant: the larger id first
  auto detail = get_work_snapshot_detail(repo(), a.group.id);
  ASSERT_TRUE(detail.has_value());
  ASSERT_EQ(detail->versions.size(), 2u);
  EXPECT_EQ(detail->versions[0].id, b.version.id);
  EXPECT_EQ(get_work_snapshot_detail(repo(), 999).error().kind(), Kind::NotFound);
  EXPECT_EQ(pin_work_snapshot_group(repo(), 999, true).error().kind(), Kind::NotFound);
  EXPECT_EQ(delete_work_snapshot_group(repo(), 999).value(), false);
  // Pinning to the value it has still answers the group.
  EXPECT_TRUE(pin_work_snapshot_group(repo(), a.group.id, false).has_value());
}

TEST_F(SnapshotStoreTest, DeleteAllCountsAndTakesPinnedGroups) {
  EXPECT_EQ(delete_all_work_snapshots(repo()).value(), (DeleteAllWorkSnapshotsResult{0, 0}));
  const auto a = save(request("a", "one"));
  save(request("b", "one"));
  save(request("c", "two"));
  ASSERT_TRUE(pin_work_snapshot_group(repo(), a.group.id, true).has_value());
  EXPECT_EQ(delete_all_work_snapshots(repo()).value(), (DeleteAllWorkSnapshotsResult{2, 3}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM work_snapshot_versions"), 0);
}

// Deleted rescue text is gone from the files soon after, as deleted history
// is: the WAL keeps every old page until a checkpoint.
TEST_F(SnapshotStoreTest, EveryDeletionTakesTheTextOutOfTheWal) {
  constexpr std::string_view kCanary = "draft-canary-Zq8vT3nWk1LmX7pRa2Yd9Hs4";
  const std::filesystem::path db_file = dir_ / "marlovent.sqlite3";
  const auto traces = [&] {
    std::string found;
    for (const char* suffix : {"", "-wal", "-shm"}) {
      const std::filesystem::path path(db_file.string() + suffix);
      if (std::filesystem::exists(path) && read_file(path).find(kCanary) != std::string::npos) {
        found += path.filename().string() + " ";
      }
    }
    return found;
  };
  using Delete = std::function<bool(storage::ClipboardRepository&, const SaveWorkSnapshotResult&)>;
  const std::vector<std::pair<std::string, Delete>> ways = {
      {"group", [](auto& r, const auto& saved) { return delete_work_snapshot_group(r, saved.group.id).value_or(false); }},
      {"version",
       [](auto& r, const auto& saved) { return delete_work_snapshot_version(r, saved.version.id).value_or(false); }},
      {"all", [](auto& r, const auto&) { return delete_all_work_snapshots(r).has_value(); }},
  };
  for (const auto& [name, way] : ways) {
    SCOPED_TRACE(name);
    repo().set_deletion_sweep(std::chrono::hours(1));
    save(request("an ordinary draft", "kept"));
    const auto saved = save(request("notes " + std::string(kCanary), "secret"));
    // Before the deletion the check can see the text.
    ASSERT_NE(traces(), "");
    ASSERT_TRUE(way(repo(), saved));
    repo().flush_deletion_sweep();
    EXPECT_EQ(traces(), "");
  }
}

TEST_F(SnapshotStoreTest, PoisonedStoreAnswersLockBeforeAnyStatement) {
  poison_store();
  EXPECT_EQ(save_error(request("x")), Kind::Lock);
  EXPECT_EQ(search_work_snapshots(repo(), "x", 0).error().kind(), Kind::Lock);
  EXPECT_EQ(prune_work_snapshots(repo(), 1, 1).error().kind(), Kind::Lock);
}

TEST(AiKeywords, AreStrippedCollapsedAndDeduplicated) {
  EXPECT_EQ(normalize_ai_keywords({"#Tag", "tag", "  ", "#", "C#", "Tag#"}), (std::vector<std::string>{"Tag", "C"}));
  std::vector<std::string> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back("k" + std::to_string(i));
  EXPECT_EQ(normalize_ai_keywords(twenty).size(), 12u);
  EXPECT_EQ(normalize_ai_keywords({test_support::letters(60)}), std::vector<std::string>{test_support::letters(48)});
  EXPECT_EQ(normalize_ai_keywords({"ÄBC", "äbc"}), std::vector<std::string>{"ÄBC"});
  EXPECT_EQ(normalize_ai_metadata_text(std::string("  a \n b  "), 64), "a b");
  EXPECT_EQ(normalize_ai_metadata_text(std::string(" \t "), 64), std::nullopt);
  EXPECT_EQ(normalize_ai_metadata_text(test_support::letters(70), 64), test_support::letters(64));
}

class SnapshotAiTest : public SnapshotStoreTest {
 protected:
  SaveWorkSnapshotAiMetadataRequest ai(std::int64_t group, std::string hash, std::string status = "completed") {
    SaveWorkSnapshotAiMetadataRequest out;
    out.group_id = group;
    out.content_hash = std::move(hash);
    out.category = "memo";
    out.keywords = {"#Tag", "tag", "  ", "#", "C#", "Tag#"};
    out.status = std::move(status);
    return out;
  }
  Kind ai_error(SaveWorkSnapshotAiMetadataRequest req) {
    auto saved = save_work_snapshot_ai_metadata(repo(), std::move(req));
    EXPECT_FALSE(saved.has_value());
    return saved ? Kind::Io : saved.error().kind();
  }
};

TEST_F(SnapshotAiTest, SavesNormalisedMetadataForTheLatestText) {
  const auto saved = save(request("latest"));
  auto stored = save_work_snapshot_ai_metadata(
      repo(), ai(saved.group.id, "  " + saved.version.content_hash + " ", " Completed "));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->ai_status, "completed");
  EXPECT_EQ(stored->ai_keywords, (std::vector<std::string>{"Tag", "C"}));
  EXPECT_EQ(query("SELECT ai_keywords_json || ai_content_hash FROM work_snapshot_groups"),
            std::vector<std::string>{"[\"Tag\",\"C\"]" + saved.version.content_hash});
}

TEST_F(SnapshotAiTest, RefusesBadRequestsStaleHashesAndSensitiveText) {
  const auto old = save(request("older"));
  const auto latest = save(request("newer"));
  const std::string hash = latest.version.content_hash;
  EXPECT_EQ(ai_error(ai(0, hash)), Kind::InvalidWorkSnapshot);
  EXPECT_EQ(ai_error(ai(-5, hash)), Kind::InvalidWorkSnapshot);
  EXPECT_EQ(ai_error(ai(latest.group.id, "   ")), Kind::InvalidWorkSnapshot);
  EXPECT_EQ(ai_error(ai(latest.group.id, hash, "done")), Kind::InvalidWorkSnapshot);
  EXPECT_EQ(ai_error(ai(latest.group.id, hash, "")), Kind::InvalidWorkSnapshot);
  EXPECT_EQ(ai_error(ai(latest.group.id, old.version.content_hash)), Kind::NotFound);

  SaveWorkSnapshotRequest scored = request("scored", "other");
  scored.sensitive_score = 1;
  const auto sensitive = save(scored);
  EXPECT_EQ(ai_error(ai(sensitive.group.id, sensitive.version.content_hash)), Kind::InvalidWorkSnapshot);
  const auto key = save(request("-----BEGIN PRIVATE KEY-----\nabc\n-----END PRIVATE KEY-----", "third"));
  EXPECT_EQ(ai_error(ai(key.group.id, key.version.content_hash)), Kind::InvalidWorkSnapshot);
  EXPECT_EQ(count("SELECT COUNT(*) FROM work_snapshot_groups WHERE ai_status IS NOT NULL"), 0);
}

TEST_F(SnapshotAiTest, CandidatesAreTheLatestTextsWithoutCurrentSuccessfulMetadata) {
  const auto done = save(request("done", "a"));
  const auto failed = save(request("failed", "b"));
  const auto fresh = save(request("fresh", "c"));
  ASSERT_TRUE(save_work_snapshot_ai_metadata(repo(), ai(done.group.id, done.version.content_hash)).has_value());
  ASSERT_TRUE(
      save_work_snapshot_ai_metadata(repo(), ai(failed.group.id, failed.version.content_hash, "failed")).has_value());
  auto candidates = list_work_snapshot_ai_candidates(repo(), 0);
  ASSERT_TRUE(candidates.has_value());
  std::vector<std::int64_t> groups;
  for (const auto& candidate : *candidates) groups.push_back(candidate.group_id);
  EXPECT_EQ(groups, (std::vector<std::int64_t>{fresh.group.id, failed.group.id}));

  // The limit applies before sensitive rows are dropped.
  SaveWorkSnapshotRequest a = request("secret one", "d");
  a.sensitive_score = 5;
  SaveWorkSnapshotRequest b = request("secret two", "e");
  b.sensitive_score = 5;
  save(a);
  save(b);
  EXPECT_TRUE(list_work_snapshot_ai_candidates(repo(), 2)->empty());
}

class SnapshotPruneTest : public SnapshotStoreTest {
 protected:
  // A group last seen at `seen` holding one version of `chars` characters.
  std::int64_t group_at(std::string_view seen, std::size_t chars, std::string reason = "interval") {
    test_support::exec_or_fail(
        db(),
        "INSERT INTO work_snapshot_groups (window_title, first_seen_at, last_seen_at, latest_capture_reason) "
        "VALUES ('w" +
            std::to_string(++serial_) + "', '" + std::string(seen) + "', '" + std::string(seen) + "', '" + reason +
            "')");
    const std::int64_t id = db().last_insert_rowid();
    if (chars > 0) {
      test_support::exec_or_fail(db(),
                                 "INSERT INTO work_snapshot_versions (group_id, content, content_hash, "
                                 "content_length, created_at, capture_reason) VALUES (" +
                                     std::to_string(id) + ", 'x', 'h" + std::to_string(id) + "', " +
                                     std::to_string(chars) + ", '" + std::string(seen) + "', '" + reason + "')");
    }
    return id;
  }
  std::vector<std::string> remaining() { return query("SELECT id FROM work_snapshot_groups ORDER BY id"); }
};

TEST_F(SnapshotPruneTest, BudgetDeletesTheOldestUntilTheRestFits) {
  // 100, 50 and 70 unpinned characters and 180 pinned: 400 against 300.
  const auto first = group_at("2025-12-31T00:00:01.000Z", 100);
  group_at("2025-12-31T00:00:02.000Z", 50);
  group_at("2025-12-31T00:00:03.000Z", 70);
  const auto pinned = group_at("2025-12-31T00:00:00.000Z", 180);
  test_support::exec_or_fail(db(),
                             "UPDATE work_snapshot_groups SET is_pinned = 1 WHERE id = " + std::to_string(pinned));
  EXPECT_EQ(prune_work_snapshots(repo(), 7, 300).value(), (WorkSnapshotPruneCounts{1, 1}));
  EXPECT_EQ(remaining(), (std::vector<std::string>{"2", "3", "4"}));
  (void)first;
  // Exactly at the budget nothing goes; pinned alone over it takes every
  // unpinned group and still succeeds.
  EXPECT_EQ(prune_work_snapshots(repo(), 7, 300).value(), (WorkSnapshotPruneCounts{0, 0}));
  EXPECT_EQ(prune_work_snapshots(repo(), 7, 10).value(), (WorkSnapshotPruneCounts{2, 2}));
  EXPECT_EQ(remaining(), std::vector<std::string>{"4"});
}

TEST_F(SnapshotPruneTest, AgeCutoffKeepsTheInstantItselfAndZeroDaysIsOne) {
  // The clock reads 2026-01-01T00:00:00.000Z; one day back is the cutoff.
  const auto at_cutoff = group_at("2025-12-31T00:00:00.000Z", 1);
  group_at("2025-12-30T23:59:59.999Z", 1);
  const auto pinned = group_at("2020-01-01T00:00:00.000Z", 1);
  group_at("2020-01-01T00:00:00.000Z", 0);  // no versions: counts as a group only
  test_support::exec_or_fail(db(),
                             "UPDATE work_snapshot_groups SET is_pinned = 1 WHERE id = " + std::to_string(pinned));
  EXPECT_EQ(prune_work_snapshots(repo(), 0, 1'000'000).value(), (WorkSnapshotPruneCounts{2, 1}));
  EXPECT_EQ(remaining(), (std::vector<std::string>{std::to_string(at_cutoff), std::to_string(pinned)}));
}

TEST_F(SnapshotPruneTest, ReasonVariantCountsAndDeletesOnlyGroupsOfItsLatestReason) {
  const auto ocr_old = group_at("2025-12-31T00:00:01.000Z", 40, "screen_ocr");
  const auto uia = group_at("2025-12-31T00:00:00.000Z", 1000, "interval");
  // A UI Automation group holding screen OCR text stays outside the scope.
  test_support::exec_or_fail(db(),
                             "INSERT INTO work_snapshot_versions (group_id, content, content_hash, "
                             "content_length, created_at, capture_reason) VALUES (" +
                                 std::to_string(uia) + ", 'o', 'ocr', 500, 'x', 'screen_ocr')");
  group_at("2025-12-31T00:00:02.000Z", 40, "screen_ocr");
  EXPECT_EQ(prune_work_snapshots_for_capture_reason(repo(), WorkSnapshotCaptureReason::ScreenOcr, 30, 50).value(),
            (WorkSnapshotPruneCounts{1, 1}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM work_snapshot_groups WHERE id = " + std::to_string(ocr_old)), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM work_snapshot_versions WHERE group_id = " + std::to_string(uia)), 2);
}

TEST_F(SnapshotPruneTest, EqualTimesGoInIdOrderAndMarksCountEveryChange) {
  group_at("2025-12-31T12:00:00.000Z", 10);
  group_at("2025-12-31T12:00:00.000Z", 10);
  EXPECT_EQ(prune_work_snapshots(repo(), 7, 15).value(), (WorkSnapshotPruneCounts{1, 1}));
  EXPECT_EQ(remaining(), std::vector<std::string>{"2"});
  EXPECT_TRUE(mark_work_snapshot_likely_lost(repo(), 2).value());
  EXPECT_TRUE(mark_work_snapshot_likely_lost(repo(), 2).value());
  EXPECT_FALSE(mark_work_snapshot_likely_lost(repo(), 1).value());
}

}  // namespace
}  // namespace marlovent::rescue
