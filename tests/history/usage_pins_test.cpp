/*
 * Checks how uses of clipboard items are recorded and how those records turn into pin suggestions.
 * Helpers write uses with chosen timestamps through the real recording call, and the tests then
 * read the statistics table back as text or ask for suggestions. Both sides rest on a clock that
 * stands still, so ages, scores and tie-breaks come out exact. Some states are set by direct SQL
 * on the same database, after the items they change have been inserted.
 */
#include <gtest/gtest.h>

#include "history/pin_suggestions.h"
#include "history/store_fixture.h"
#include "history/usage.h"

namespace marlovent::history {
namespace {

using storage::ClipboardRepositoryError;

class UsageTest : public test_support::StoreTest {
 protected:
  void use(std::int64_t id, ItemUsageKind kind, std::string_view at) {
    // ASSERT_TRUE returns from this helper only, not from the calling test, so a failed use is
    // reported while the rest of the test still runs.
    auto used = record_item_usage(repo(), id, kind, at);
    ASSERT_TRUE(used.has_value()) << used.error().debug_string();
  }
  std::vector<std::string> usage_row() {
    // There is no WHERE clause, so tests that compare the result with a single string also prove
    // that one row exists for their one item. Columns are joined with "|" and a null reads as
    // NULL.
    return query("SELECT paste_count, copy_count, drag_paste_count, last_used_at, used_date_count, last_used_date, "
                 "pin_suggestion_dismissed_at FROM clipboard_usage_stats");
  }
  // The virtual clock stands at 2026-01-01T00:00:00Z.
  std::string days_ago(double days) {
    // Fractions work: 0.5 days is 43,200,000 ms, which puts the time at noon on 2025-12-31.
    return core::format_rfc3339_ms(clock_.unix_ms() - static_cast<std::int64_t>(days * 86'400'000));
  }
  // An item with `uses` copies spread over `dates` days, the last one `last` days ago.
  std::int64_t used_item(std::string_view content, int uses, int dates, double last, std::string_view kind = "text") {
    const auto id = insert_item(kind, content, "2025-12-01T00:00:00.000Z");
    for (int i = 0; i < uses; ++i) {
      // The first uses take one date each and the surplus falls on the newest date. With 5 uses, 3
      // dates and last 8, the copies land 10, 9, 8, 8 and 8 days ago. With fewer uses than dates
      // the newest dates stay empty: 4 uses over 10 dates with last 1 land 10, 9, 8 and 7 days
      // ago.
      const int day = std::min(i, dates - 1);
      use(id, ItemUsageKind::Copy, days_ago(last + (dates - 1 - day)));
    }
    return id;
  }
  std::vector<std::int64_t> suggested(std::uint64_t limit) {
    auto suggestions = suggest_pins(repo(), limit);
    EXPECT_TRUE(suggestions.has_value()) << suggestions.error().debug_string();
    std::vector<std::int64_t> ids;
    // On an error the fallback is an empty list, so the failure is reported above and the loop
    // does not touch a missing value.
    for (const auto& s : suggestions.value_or(std::vector<PinSuggestion>{})) ids.push_back(s.item.id);
    return ids;
  }
};

TEST_F(UsageTest, UsesCountPerKindAndPerChangeOfDate) {
  const auto id = insert_item("text", "x", "t");
  use(id, ItemUsageKind::Paste, "2026-01-01T10:00:00.000Z");
  EXPECT_EQ(usage_row(), (std::vector<std::string>{"1|0|0|2026-01-01T10:00:00.000Z|1|2026-01-01|NULL"}));
  use(id, ItemUsageKind::Copy, "2026-01-01T23:59:00.000Z");
  use(id, ItemUsageKind::Copy, "2026-01-02T00:01:00.000Z");
  use(id, ItemUsageKind::DragPaste, "2025-12-31T12:00:00.000Z");  // earlier date still counts
  // The date count compares with the last recorded date only: the second use shares its date and
  // adds nothing, the third and fourth change it, giving 3. The last-used time follows the order
  // of recording, not the latest timestamp, so it moves back to December.
  EXPECT_EQ(usage_row(), (std::vector<std::string>{"1|2|1|2025-12-31T12:00:00.000Z|3|2025-12-31|NULL"}));
  EXPECT_EQ(count("SELECT last_copied_at = 't' FROM clipboard_items"), 1) << "the history order is untouched";
}

TEST_F(UsageTest, ADismissalRowKeepsItsMarkThroughLaterUses) {
  const auto id = insert_item("text", "x", "t");
  ASSERT_TRUE(dismiss_pin_suggestion_for_item(repo(), id).has_value());
  // Dismissing an item that was never used creates its row with zero counts, and the later copy
  // must update that row without clearing the mark.
  EXPECT_EQ(usage_row(), (std::vector<std::string>{"0|0|0|NULL|0|NULL|2026-01-01T00:00:00.000Z"}));
  use(id, ItemUsageKind::Copy, "2026-01-02T00:00:00.000Z");
  EXPECT_EQ(usage_row(),
            (std::vector<std::string>{"0|1|0|2026-01-02T00:00:00.000Z|1|2026-01-02|2026-01-01T00:00:00.000Z"}));
  // Id 999 has no item, and both calls must report that as a database error instead of leaving a
  // stray row unnoticed.
  EXPECT_EQ(record_item_usage(repo(), 999, ItemUsageKind::Copy, "t").error().kind(),
            ClipboardRepositoryError::Kind::Database);
  EXPECT_EQ(dismiss_pin_suggestion_for_item(repo(), 999).error().kind(), ClipboardRepositoryError::Kind::Database);
}

TEST_F(UsageTest, APinToggleAnswersTheItemReadAgain) {
  const auto id = insert_item("text", "x", "t");
  use(id, ItemUsageKind::Paste, "2026-01-01T00:00:00.000Z");
  const auto pinned = toggle_history_item_pin(repo(), id).value();
  ASSERT_TRUE(pinned.has_value());
  EXPECT_EQ(pinned->pinned_at, "2026-01-01T00:00:00.000Z");
  const auto unpinned = toggle_history_item_pin(repo(), id).value();
  EXPECT_EQ(unpinned->pinned_at, std::nullopt);
  // An unknown id is not an error here: the call succeeds with an empty optional, unlike recording
  // a use or a dismissal.
  EXPECT_EQ(toggle_history_item_pin(repo(), 999).value(), std::nullopt);
  // Pinning and unpinning leave the usage counts alone.
  EXPECT_EQ(count("SELECT paste_count FROM clipboard_usage_stats"), 1);
  poison_store();
  EXPECT_EQ(toggle_history_item_pin(repo(), id).error().kind(), ClipboardRepositoryError::Kind::Lock);
}

TEST_F(UsageTest, SuggestionsScoreUsesDatesAndRecency) {
  // These two differ only in age, 8 days against 6, so the gap between the scores 25 and 33 is
  // what recency adds.
  const auto week_old = used_item("eight days ago", 5, 3, 8);
  const auto recent = used_item("six days ago", 5, 3, 6);
  // Each of the next three misses one condition: 4 uses are too few, 2 dates are too few, and a
  // last use 31 days back is too old even with 9 uses on 5 dates.
  used_item("few uses", 4, 10, 1);
  used_item("few dates", 10, 2, 1);
  used_item("too long ago", 9, 5, 31);
  auto suggestions = suggest_pins(repo(), 10).value();
  ASSERT_EQ(suggestions.size(), 2u);
  EXPECT_EQ(suggestions[0].item.id, recent);
  EXPECT_EQ(suggestions[0].score, 33);
  EXPECT_EQ(suggestions[1].item.id, week_old);
  EXPECT_EQ(suggestions[1].score, 25);
  EXPECT_EQ(suggestions[1].total_use_count, 5);
  EXPECT_EQ(suggestions[1].used_date_count, 3);
  EXPECT_EQ(suggestions[1].last_used_at, days_ago(8));
  const core::Json json = to_json_value(suggestions[0]);
  EXPECT_EQ(json.begin().key(), "item");
  EXPECT_EQ(json["item"]["content"], "six days ago");
}

TEST_F(UsageTest, PinnedDismissedAndSecretLookingItemsAreNeverProposed) {
  const auto pinned = used_item("pinned item", 5, 3, 1);
  ASSERT_TRUE(db().exec("UPDATE clipboard_items SET pinned_at = 'p' WHERE id = " + std::to_string(pinned))
                  .has_value());
  const auto dismissed = used_item("dismissed item", 5, 3, 1);
  ASSERT_TRUE(dismiss_pin_suggestion_for_item(repo(), dismissed).has_value());
  // These have the same uses, dates and age as the accepted reply below, so only their content can
  // be the reason they are left out.
  for (const char* text : {"five!", " five ", "123-456", "my Token here", "Authorization: Bearer abc",
                           "card 4111 1111 1111 1111"}) {
    used_item(text, 5, 3, 1);
  }
  used_item(test_support::letters(9000), 5, 3, 1);
  // Empty content does not rule out an image. Its last use is half a day older than the reply's,
  // which places it second.
  const auto image = used_item("", 5, 3, 1.5, "image");
  const auto fine = used_item("a useful reply", 5, 3, 1);
  // The limit of 20 exceeds the 11 items stored, so an absent id was refused and not cut off.
  EXPECT_EQ(suggested(20), (std::vector<std::int64_t>{fine, image}));
}

TEST_F(UsageTest, TheLimitIsBoundedAndOnlyFourRowsPerWantedSuggestionAreRead) {
  std::vector<std::int64_t> fine;
  for (int i = 0; i < 25; ++i) fine.push_back(used_item("reply number " + std::to_string(i), 5, 3, 1 + i * 0.01));
  // A limit of 0 is raised to 1 and one of 50 is lowered to 20, although 25 items qualify.
  EXPECT_EQ(suggested(0).size(), 1u);
  EXPECT_EQ(suggested(50).size(), 20u);
  ASSERT_TRUE(db().exec("DELETE FROM clipboard_usage_stats; DELETE FROM clipboard_items").has_value());
  // Eight refused rows rank first; with limit 2 only eight rows are fetched.
  for (int i = 0; i < 8; ++i) used_item("passwd " + std::to_string(i), 6, 3, 1);
  used_item("would qualify", 5, 3, 1);
  EXPECT_TRUE(suggested(2).empty());
  // Limit 3 reads up to 12 rows, enough to get past the eight refused ones to the ninth, which
  // qualifies.
  EXPECT_EQ(suggested(3).size(), 1u);
}

TEST_F(UsageTest, TiesGoToTheLaterUseThenTheLaterCopy) {
  const auto a = used_item("first reply text", 5, 3, 1);
  const auto b = used_item("second reply text", 5, 3, 1);
  ASSERT_TRUE(db().exec("UPDATE clipboard_items SET last_copied_at = '2025-12-20T00:00:00.000Z' WHERE id = " +
                        std::to_string(a))
                  .has_value());
  // Score and last use are equal, so the later copy date, 20 December against 1 December, puts the
  // first item ahead.
  EXPECT_EQ(suggested(5), (std::vector<std::int64_t>{a, b}));
  ASSERT_TRUE(db().exec("UPDATE clipboard_usage_stats SET last_used_at = '" + days_ago(0.5) +
                        "' WHERE item_id = " + std::to_string(b))
                  .has_value());
  // The second item now has the later use and wins although its copy date is still the older one,
  // so last use is compared before last copy.
  EXPECT_EQ(suggested(5), (std::vector<std::int64_t>{b, a}));
}

}  // namespace
}  // namespace marlovent::history
