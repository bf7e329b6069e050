// The input-rescue commands as a script meets them: each call runs in its
// own marlovent-invoke process over a real data folder, and the tables are
// read back from the database file.
#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "storage/db_test_support.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace marlovent::rescue {
namespace {

constexpr const char* kStoreFailure = "クリップボード履歴を読み込めませんでした";
constexpr const char* kNotFound = "履歴が見つかりませんでした";

class SnapshotInvokeTest : public ::testing::Test {
 protected:
  test_support::ProcessResult run(const std::string& name, const std::string& args) {
    return test_support::run_process({MARLOVENT_INVOKE_PATH, dir_.path().string(), name, args});
  }
  core::Json invoke(const std::string& name, const std::string& args = "{}") {
    const auto result = run(name, args);
    EXPECT_EQ(result.exit_code, 0) << name << " " << args << ": " << result.out << result.err;
    auto parsed = core::parse_json(result.out);
    EXPECT_TRUE(parsed.has_value()) << name << ": " << result.out;
    return parsed ? *parsed : core::Json();
  }
  std::string refusal(const std::string& name, const std::string& args) {
    const auto result = run(name, args);
    EXPECT_EQ(result.exit_code, 1) << name << " " << args << ": " << result.out;
    std::string text = result.out;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  core::Json save(const std::string& content, const std::string& title = "Draft") {
    core::Json request = {
        {"appKey", "notepad"}, {"windowTitle", title}, {"content", content}, {"captureReason", "interval"}};
    return invoke("save_work_snapshot", core::Json{{"request", request}}.dump());
  }

  test_support::TempDir dir_;
};

TEST_F(SnapshotInvokeTest, OldGroupsTableGainsTheLaterColumnsWithTheirDefaults) {
  {
    auto raw = test_support::open_raw(dir_ / "marlovent.sqlite3");
    test_support::exec_or_fail(raw,
                               "CREATE TABLE work_snapshot_groups (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "app_key TEXT, app_name TEXT, window_title TEXT, field_hint TEXT, "
                               "first_seen_at TEXT NOT NULL, last_seen_at TEXT NOT NULL, "
                               "latest_content_hash TEXT, latest_content_length INTEGER NOT NULL DEFAULT 0, "
                               "is_likely_lost INTEGER NOT NULL DEFAULT 0, is_pinned INTEGER NOT NULL DEFAULT 0, "
                               "excluded INTEGER NOT NULL DEFAULT 0);"
                               "INSERT INTO work_snapshot_groups (first_seen_at, last_seen_at) VALUES ('a', 'b');");
  }
  const core::Json listed = invoke("list_recent_work_snapshots", R"({"limit": 0})");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["latestCaptureReason"], "interval");
  EXPECT_EQ(listed[0]["aiKeywords"], core::Json::array());
  auto raw = test_support::open_raw(dir_ / "marlovent.sqlite3");
  EXPECT_EQ(test_support::rows(raw,
                               "SELECT latest_capture_reason || '|' || ai_keywords_json || '|' || "
                               "(ai_content_hash IS NULL AND ai_category IS NULL AND ai_summary IS NULL AND "
                               "ai_status IS NULL AND ai_updated_at IS NULL) FROM work_snapshot_groups"),
            std::vector<std::string>{"interval|[]|1"});
  EXPECT_EQ(test_support::rows(raw,
                               "SELECT name FROM sqlite_master WHERE name = "
                               "'idx_work_snapshot_groups_ai_status'"),
            std::vector<std::string>{"idx_work_snapshot_groups_ai_status"});
}

TEST_F(SnapshotInvokeTest, SaveAnswersTheRecordAndRefusesWhatTheStoreRefuses) {
  const core::Json saved = save(" hello ");
  EXPECT_EQ(saved["savedVersion"], true);
  std::vector<std::string> keys;
  for (const auto& [key, value] : saved.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"group", "version", "savedVersion"}));
  EXPECT_EQ(saved["group"]["appName"], "notepad");
  EXPECT_EQ(saved["group"].size(), 19u);
  EXPECT_EQ(saved["version"]["content"], " hello ");

  EXPECT_EQ(refusal("save_work_snapshot", R"({"request": {"content": "   ", "captureReason": "interval"}})"),
            kStoreFailure);
  // Refused by the decoder before the body: a reason in capitals, a number,
  // a missing reason, a null score.
  for (const std::string bad :
       {R"({"content": "x", "captureReason": "Interval"})", R"({"content": "x", "captureReason": 4})",
        R"({"content": "x"})", R"({"content": "x", "captureReason": "paste", "sensitiveScore": null})",
        R"(["a", "b", "c", "d", "x"])"}) {
    const std::string text = refusal("save_work_snapshot", R"({"request": )" + bad + "}");
    EXPECT_NE(text, kStoreFailure) << bad;
    EXPECT_NE(text.find("request"), std::string::npos) << text;
  }
  // The array form: six to eight values in field order.
  const core::Json array_form =
      invoke("save_work_snapshot", R"({"request": [null, null, null, null, "from an array", "manual", 250]})");
  EXPECT_EQ(array_form["version"]["sensitiveScore"], 100);
  EXPECT_EQ(array_form["version"]["captureReason"], "manual");
}

TEST_F(SnapshotInvokeTest, CommandsAnswerTheirRecordsAndMessages) {
  const core::Json first = save("first text");
  const std::int64_t group = first["group"]["id"];
  const std::int64_t version = first["version"]["id"];
  save("second text");

  const core::Json detail = invoke("get_work_snapshot_detail", R"({"groupId": )" + std::to_string(group) + "}");
  EXPECT_EQ(detail["versions"].size(), 2u);
  EXPECT_EQ(refusal("get_work_snapshot_detail", R"({"groupId": 999})"), kNotFound);
  EXPECT_EQ(refusal("pin_work_snapshot_group", R"({"groupId": 999, "pinned": true})"), kNotFound);
  EXPECT_NE(refusal("pin_work_snapshot_group", R"({"groupId": 1, "pinned": "true"})"), kNotFound);
  EXPECT_EQ(invoke("pin_work_snapshot_group", R"({"groupId": 1, "pinned": true})")["isPinned"], true);

  const std::string delete_version = R"({"versionId": )" + std::to_string(version) + "}";
  EXPECT_EQ(invoke("delete_work_snapshot_version", delete_version), (core::Json{{"deleted", true}}));
  EXPECT_EQ(invoke("delete_work_snapshot_version", delete_version), (core::Json{{"deleted", false}}));
  EXPECT_EQ(invoke("delete_work_snapshot_group", R"({"groupId": 999})"), (core::Json{{"deleted", false}}));

  EXPECT_EQ(invoke("search_work_snapshots", R"({"query": "   ", "limit": 5})"),
            invoke("list_recent_work_snapshots", R"({"limit": 5})"));
  EXPECT_NE(refusal("search_work_snapshots", R"({"limit": 5})"), kStoreFailure);
  EXPECT_EQ(invoke("list_likely_lost_work_snapshots", R"({"limit": 0})"), core::Json::array());

  const core::Json candidates = invoke("list_work_snapshot_ai_candidates", R"({"limit": 0})");
  ASSERT_EQ(candidates.size(), 1u);
  const core::Json metadata = {{"groupId", group},
                               {"contentHash", candidates[0]["contentHash"]},
                               {"keywords", {"#Tag", "tag", "  ", "#", "C#", "Tag#"}},
                               {"status", "completed"}};
  const core::Json described = invoke("save_work_snapshot_ai_metadata", core::Json{{"request", metadata}}.dump());
  EXPECT_EQ(described["aiKeywords"], (core::Json{"Tag", "C"}));
  EXPECT_EQ(described["aiCategory"], nullptr);
  core::Json stale = metadata;
  stale["contentHash"] = first["version"]["contentHash"];
  EXPECT_EQ(refusal("save_work_snapshot_ai_metadata", core::Json{{"request", stale}}.dump()), kNotFound);

  EXPECT_EQ(invoke("delete_all_work_snapshots"), (core::Json{{"deletedGroups", 1}, {"deletedVersions", 1}}));
}

}  // namespace
}  // namespace marlovent::rescue
