// The walk of the list's order against the defining statement of `partial`
// on a history large enough for the walk to be chosen, with pinned items,
// items copied again (the list's order is not the ids' order), every kind
// the index holds or skips, side fields, and pages across the pinned part.
#include "search/display_walk.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>

#include "search/indexed_statements.h"
#include "search/search_statements.h"
#include "search/search_store.h"

namespace marlovent::search {
namespace {

using test_support::AnalysisSpec;
using test_support::ItemSpec;

constexpr int kItems = 600;

class DisplayWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    store_.set_setting("local_ai_enabled", "true");
    std::uint32_t seed = 12345;
    const auto next = [&]() {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) & 0x7FFF;
    };
    for (int i = 0; i < kItems; ++i) {
      std::string text = fmt::format("note {} ", i);
      if (next() % 2 == 0) text += "Invoice ";
      if (next() % 5 == 0) text += "PAYMENT due ";
      if (next() % 3 == 0) text += "deploy ";
      if (next() % 4 == 0) text += "会議 ";
      if (next() % 6 == 0) text += "build 72 ";
      ItemSpec spec;
      spec.content = text;
      // Minutes over 60 days in an order of their own: an item copied again
      // stands above newer ids.
      const int minute = static_cast<int>(next() % (60 * 24 * 60));
      spec.last_copied_at = fmt::format("2025-11-{:02}T{:02}:{:02}:00.000Z", 1 + minute / (24 * 60) % 30,
                                        minute / 60 % 24, minute % 60);
      if (minute >= 30 * 24 * 60) {
        spec.last_copied_at = fmt::format("2025-12-{:02}T{:02}:{:02}:00.000Z", 1 + minute / (24 * 60) % 30,
                                          minute / 60 % 24, minute % 60);
      }
      if (i % 37 == 5) spec.pinned_at = fmt::format("2025-12-{:02}T00:00:00.000Z", 1 + i % 28);
      if (i % 23 == 0) {
        spec.source_app_key = "billing";
        spec.source_app_label = "Invoice Desk";
      }
      if (i % 29 == 3) {
        spec.kind = "image";
        spec.ocr_text = i % 2 == 0 ? std::optional<std::string>("scanned invoice") : std::nullopt;
      }
      if (i % 31 == 7) spec.kind = "color";  // a kind the index does not hold
      if (i % 41 == 9) spec.kind = "rich_text";
      const std::int64_t id = store_.add(spec);
      if (i % 43 == 11) {
        AnalysisSpec analysis;
        analysis.label = "payment reminder";
        analysis.summary = "deploy notes";
        store_.add_analysis(id, analysis);
      }
      if (i % 47 == 13) store_.add_file(id, "invoice-72.pdf");
    }
  }

  std::vector<std::int64_t> run(storage::Connection& db, const SqlStatement& statement) {
    auto items = history::read_items(db, store_.repository().images_dir(), statement.sql, statement.params);
    EXPECT_TRUE(items.has_value()) << items.error().debug_string();
    return items ? test_support::SearchStore::ids(*items) : std::vector<std::int64_t>{};
  }

  test_support::SearchStore store_;
};

TEST_F(DisplayWalk, EveryPageOfTheWalkIsThePageOfTheDefiningStatement) {
  struct Filter {
    std::string_view label;
    HistoryKindFilter kind = HistoryKindFilter::All;
    bool pinned_only = false;
    bool last_30_days = false;
  };
  const Filter filters[] = {
      {"every item"}, {"text only", HistoryKindFilter::Text}, {"pinned only", HistoryKindFilter::All, true},
      {"within 30 days", HistoryKindFilter::All, false, true}};
  const struct {
    std::uint64_t limit, offset;
  } pages[] = {{50, 0}, {50, 50}, {7, 3}, {5, 8}, {1000, 0}, {50, 10'000}};
  const std::string queries[] = {"invoice", "invoice payment", "deploy 72", "deploy 会議", "payment",
                                 "voice pay", "desk", "reminder invoice", "nowhere-to-be-found"};
  auto guard = store_.repository().lock();
  ASSERT_TRUE(guard.has_value());
  storage::Connection& db = **guard;
  auto newest = db.query_int64("SELECT MAX(id) FROM clipboard_items");
  ASSERT_TRUE(newest.has_value());
  int chosen_walks = 0;
  for (const auto& filter : filters) {
    for (const auto& page : pages) {
      for (const auto& query : queries) {
        SCOPED_TRACE(fmt::format("{} / {} at {}+{}", query, filter.label, page.offset, page.limit));
        HistoryFilterArgs args;
        args.kind = filter.kind;
        args.pinned_only = filter.pinned_only;
        if (filter.last_30_days) args.date_cutoff = "2025-12-01T00:00:00.000Z";
        args.limit = page.limit;
        args.offset = page.offset;
        args.include_local_ai = true;
        const auto defined = run(db, build_fts_statement(query, args));
        EXPECT_EQ(run(db, build_display_walk_statement(query, args)), defined) << "the walk forced";
        auto lookup = build_indexed_fts_statement(db, query, args, std::numeric_limits<std::int64_t>::max() / 4);
        ASSERT_TRUE(lookup.has_value());
        if (*lookup) {
          EXPECT_EQ(run(db, **lookup), defined) << "the lookup forced";
        }
        // Without a cap, with caps that end the first window early, and with
        // first windows small enough for a second, which meets the page, or
        // reaches the cap short of it.
        const struct {
          std::int64_t cap;
          DisplayWalkFirstWindow first;
        } bounds[] = {{std::numeric_limits<std::int64_t>::max(), {}}, {150, {}}, {60, {}},
                      {std::numeric_limits<std::int64_t>::max(), {2, 20}}, {400, {1, 30}}, {200, {4, 10}},
                      {90, {1, 60}}, {300, {1, 120}}};
        for (const auto& bound : bounds) {
          auto chosen = build_display_walk(db, query, args, *newest, bound.cap, bound.first);
          ASSERT_TRUE(chosen.has_value());
          if (*chosen) {
            ++chosen_walks;
            EXPECT_EQ(run(db, **chosen), defined)
                << "the walk chosen within " << bound.cap << " from " << bound.first.least_rows;
          }
        }
        auto answered = query_history_items_with_indexed_fts(db, store_.repository().images_dir(), query, args);
        ASSERT_TRUE(answered.has_value());
        EXPECT_EQ(test_support::SearchStore::ids(*answered), defined) << "the search as it chooses";
      }
    }
  }
  EXPECT_GE(chosen_walks, 200) << "the common words are walked";
}

TEST_F(DisplayWalk, TheEstimateWalksCommonWordsAndLooksUpRareOnes) {
  auto guard = store_.repository().lock();
  ASSERT_TRUE(guard.has_value());
  storage::Connection& db = **guard;
  auto newest = db.query_int64("SELECT MAX(id) FROM clipboard_items");
  ASSERT_TRUE(newest.has_value());
  HistoryFilterArgs args;
  args.limit = 50;
  // A word with fewer full-text hits than the sample is looked up; else the
  // walk's first window (at most the cap) shows how far the page is, which
  // must lie within the cap.
  const struct {
    std::string query;
    std::int64_t cap;
    bool walked;
  } cases[] = {
      {"invoice", 2 * kItems, true},           // half the items: about 100 walked
      {"invoice", 60, false},                  // ... more than this cap
      {"deploy 72", 10 * kItems, true},        // a third hold the long word, some of those the short one
      {"deploy 72", 100, false},               // ... which the walk passes many items to meet
      {"note 599", 10 * kItems, false},        // one item
      {"scanned invoice", 10 * kItems, false},  // the few images
      {"72", 10 * kItems, false},              // no word the index looks up
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} within {}", c.query, c.cap));
    auto chosen = build_display_walk(db, c.query, args, *newest, c.cap);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->has_value(), c.walked);
  }
  // A filter that few items pass, or an application placed first, keeps the
  // lookup whatever the words.
  HistoryFilterArgs files = args;
  files.kind = HistoryKindFilter::File;
  HistoryFilterArgs preferred = args;
  preferred.preferred_app = "billing";
  for (const auto& filtered : {files, preferred}) {
    auto chosen = build_display_walk(db, "invoice", filtered, *newest, 2 * kItems);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_FALSE(chosen->has_value());
  }
}

}  // namespace
}  // namespace marlovent::search
