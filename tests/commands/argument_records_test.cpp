// The page's request types are generated from the same field lists the
// argument readers take apart; a request written in the object form its type
// describes (every field present, null for none) must read back as the same
// request, or the page would send what the type allows and be refused.
#include <gtest/gtest.h>

#include "commands/arg_types.h"
#include "core/record_fields.h"
#include "imagelib/image_listing.h"
#include "imagelib/image_metadata.h"
#include "rescue/snapshot_ai.h"
#include "rescue/snapshot_save.h"
#include "search/history_query_types.h"
#include "settings/app_records.h"
#include "snippets/trigger_matcher.h"

namespace marlovent {
namespace {

// Each sample leaves some optional fields absent, so they travel as null.
template <class T>
void expect_reads_back(const T& request) {
  SCOPED_TRACE(std::string(describe(static_cast<const T*>(nullptr)).name));
  const core::Json sent = core::encode_record(request);
  auto read = core::JsonDecode<T>::decode(sent);
  ASSERT_TRUE(read.has_value()) << sent.dump() << ": " << read.error().text;
  EXPECT_EQ(core::encode_record(*read), sent);
}

TEST(ArgumentRecords, TheDescribedObjectFormReadsBackUnchanged) {
  search::QueryHistoryItemsRequest query;
  query.query = "invoice";
  query.kind = settings::HistoryKindFilter::Image;
  query.pinned_only = true;
  query.date_range = search::HistoryDateFilter::SevenDays;
  query.search_mode = settings::HistorySearchMode::Exact;
  query.ai_category = search::HistoryAiCategoryFilter::Invoice;
  query.limit = 50;
  query.offset = 100;
  query.active_source_app_key = "mousepad";
  expect_reads_back(query);

  rescue::SaveWorkSnapshotRequest snapshot;
  snapshot.app_key = "xterm";
  snapshot.window_title = "draft";
  snapshot.content = "half a letter";
  snapshot.capture_reason = rescue::WorkSnapshotCaptureReason::BeforeClose;
  snapshot.sensitive_score = 3;
  snapshot.is_likely_lost = true;
  expect_reads_back(snapshot);

  rescue::SaveWorkSnapshotAiMetadataRequest ai;
  ai.group_id = 7;
  ai.content_hash = "abc";
  ai.category = "memo";
  ai.keywords = {"letter", "draft"};
  ai.status = "completed";
  expect_reads_back(ai);

  imagelib::SaveImageSearchMetadataRequest metadata;
  metadata.source_type = "history";
  metadata.item_id = 12;
  metadata.manual_title = "receipt";
  metadata.manual_tags = {"tax"};
  metadata.ai_summary = "a shop receipt";
  expect_reads_back(metadata);

  imagelib::LibraryImageListRequest listing;
  listing.source = "saved";
  listing.query = "receipt";
  listing.date_range = "today";
  listing.limit = 20;
  listing.offset = 40;
  expect_reads_back(listing);

  snippets::TextExpansionMatch match;
  match.snippet_id = 4;
  match.trigger = ";sig";
  match.trigger_char_count = 4;
  match.confirm_key = settings::TextExpansionConfirmKey::Tab;
  match.delete_char_count = 5;
  match.typed_trigger = ";sig";
  match.confirm_key_inserted = false;
  expect_reads_back(match);

  settings::AppClipboardProfile profile;
  profile.app_key = "xterm";
  profile.app_label = "Terminal";
  profile.behavior = settings::AppClipboardBehavior::Private;
  profile.prioritize = true;
  profile.default_filter = settings::HistoryKindFilter::Text;
  profile.collection_board_id = 2;
  expect_reads_back(profile);

  expect_reads_back(settings::SnippetExpansionAppOverride{"mousepad", "Mousepad", true});
}

}  // namespace
}  // namespace marlovent
