/*
 * Checks how a history query request is decoded from JSON and how its result is written back. The
 * decoder takes two shapes: an object with named keys, where the tests start from the smallest
 * valid one and change a single key, and an array whose values are told apart by position. A
 * refused object comes back as an error string that quotes the offending key in backticks, so the
 * tests look for that quoted name and not for the whole wording. The result is compared as
 * finished text, which fixes its key order too.
 */
#include "search/history_query_types.h"

#include <gtest/gtest.h>

namespace marlovent::search {
namespace {

// Holds the five required keys and nothing else, so other values in the decoded request come from
// defaults. It returns a fresh object, which a test may alter freely.
core::Json minimal() {
  return core::Json::parse(R"({"query":"","kind":"all","pinnedOnly":false,"dateRange":"all","limit":50})");
}

TEST(QueryHistoryItemsRequestDecoding, AMinimalObjectTakesTheDefaults) {
  auto request = decode_query_history_items_request(minimal());
  ASSERT_TRUE(request.has_value()) << request.error();
  EXPECT_EQ(request->search_mode, HistorySearchMode::Smart);
  EXPECT_EQ(request->ai_category, HistoryAiCategoryFilter::All);
  EXPECT_EQ(request->offset, 0u);
  EXPECT_EQ(request->limit, 50u);
  EXPECT_FALSE(request->active_source_app_key.has_value());
}

TEST(QueryHistoryItemsRequestDecoding, EachFieldTakesOnlyItsOwnForm) {
  struct Case {
    std::string_view label;
    std::string_view key;
    core::Json value;
    bool accepted;
  };
  // The JSON type decides, not just the number: 5.0 is whole but is refused. Of the fields tried
  // with null, the application alone takes it. The largest 64-bit value is built as unsigned
  // because it does not fit a signed integer.
  const Case cases[] = {
      {"limit 0", "limit", 0, true},
      {"limit 5000", "limit", 5000, true},
      {"limit at 2^64-1", "limit", core::Json(std::uint64_t{18446744073709551615ULL}), true},
      {"negative limit", "limit", -1, false},
      {"limit written 5.0", "limit", 5.0, false},
      {"limit as text", "limit", "5", false},
      {"mode with an underscore", "searchMode", "semantic_only", true},
      {"mode with a hyphen", "searchMode", "semantic-only", false},
      {"mode with a capital", "searchMode", "Smart", false},
      {"mode null", "searchMode", nullptr, false},
      {"offset null", "offset", nullptr, false},
      {"category unclassified", "aiCategory", "unclassified", true},
      {"category null", "aiCategory", nullptr, false},
      {"date 7d", "dateRange", "7d", true},
      {"date 7D", "dateRange", "7D", false},
      {"kind as a number", "kind", 1, false},
      {"pinnedOnly as 0", "pinnedOnly", 0, false},
      {"query null", "query", nullptr, false},
      {"application null", "activeSourceAppKey", nullptr, true},
      {"application as a number", "activeSourceAppKey", 3, false},
      {"a key that is not a field", "Limit", "anything", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    core::Json object = minimal();
    // Overwrites a key that minimal() already has, such as `limit`, and adds one it lacks, such as
    // `searchMode`.
    object[std::string(c.key)] = c.value;
    auto request = decode_query_history_items_request(object);
    EXPECT_EQ(request.has_value(), c.accepted) << (request ? "" : request.error());
    if (!request && c.key != "Limit") {
      EXPECT_NE(request.error().find("`" + std::string(c.key) + "`"), std::string::npos) << request.error();
    }
  }
}

TEST(QueryHistoryItemsRequestDecoding, AMissingRequiredFieldIsNamed) {
  for (const char* key : {"query", "kind", "pinnedOnly", "dateRange", "limit"}) {
    core::Json object = minimal();
    object.erase(key);
    auto request = decode_query_history_items_request(object);
    ASSERT_FALSE(request.has_value()) << key;
    EXPECT_NE(request.error().find(std::string("`") + key + "`"), std::string::npos) << request.error();
  }
}

// Positions run query, kind, pinned, date, mode, category, limit, offset, application. The
// required limit sits seventh, so an array cannot leave out mode or category as an object can: six
// values lack the limit and ten are one too many.
TEST(QueryHistoryItemsRequestDecoding, TheArrayFormHoldsSevenToNineValues) {
  auto full = decode_query_history_items_request(
      core::Json::parse(R"(["q","image",true,"30d","exact","memo",7,3,"editor"])"));
  ASSERT_TRUE(full.has_value()) << full.error();
  EXPECT_EQ(full->query, "q");
  EXPECT_EQ(full->kind, HistoryKindFilter::Image);
  EXPECT_TRUE(full->pinned_only);
  EXPECT_EQ(full->date_range, HistoryDateFilter::ThirtyDays);
  EXPECT_EQ(full->search_mode, HistorySearchMode::Exact);
  EXPECT_EQ(full->ai_category, HistoryAiCategoryFilter::Memo);
  EXPECT_EQ(full->limit, 7u);
  EXPECT_EQ(full->offset, 3u);
  EXPECT_EQ(full->active_source_app_key, "editor");

  EXPECT_TRUE(decode_query_history_items_request(core::Json::parse(R"(["","all",false,"all","smart","all",1])")));
  EXPECT_FALSE(decode_query_history_items_request(core::Json::parse(R"(["","all",false,"all","smart","all"])")));
  EXPECT_FALSE(decode_query_history_items_request(
      core::Json::parse(R"(["","all",false,"all","smart","all",1,0,null,"extra"])")));
  // In the array form the optional values may not be null either.
  EXPECT_FALSE(decode_query_history_items_request(core::Json::parse(R"(["","all",false,"all",null,"all",1])")));
  EXPECT_FALSE(decode_query_history_items_request(core::Json("request")));
}

// Just one member is set, so the text also shows the defaults of the other three.
TEST(QueryHistoryItemsResultEncoding, WritesTheFourKeysInOrder) {
  QueryHistoryItemsResult result;
  result.full_search_skipped = true;
  EXPECT_EQ(to_json_value(result).dump(), R"({"items":[],"source":"database","fullSearchSkipped":true,"message":null})");
}

}  // namespace
}  // namespace marlovent::search
