// A record sent as one text lists the texts the page may receive; its writer
// must never send one outside that list, or the page's union type would lie.
#include <algorithm>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/record_fields.h"
#include "settings/value_forms.h"

namespace marlovent {
namespace {

TEST(RecordWords, EveryRetentionLimitIsWrittenAsOneOfItsListedWords) {
  const auto listed = describe(static_cast<const settings::HistoryRetentionLimit*>(nullptr)).words;
  const std::optional<std::uint32_t> counts[] = {std::nullopt, 100, 500, 1000, 5000, 0, 42, 4999};
  for (const auto& count : counts) {
    const core::Json sent = core::encode_value(settings::HistoryRetentionLimit{count});
    ASSERT_TRUE(sent.is_string());
    EXPECT_NE(std::find(listed.begin(), listed.end(), sent.get<std::string>()), listed.end()) << sent.dump();
  }
}

TEST(RecordWords, ARetentionLimitReadsBackFromEachListedWord) {
  for (const auto word : describe(static_cast<const settings::HistoryRetentionLimit*>(nullptr)).words) {
    EXPECT_EQ(core::encode_value(settings::parse_history_retention_limit(word)), core::Json(std::string(word)));
  }
}

}  // namespace
}  // namespace marlovent
