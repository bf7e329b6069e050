// The store as a script meets it through marlovent-invoke, one process per
// call over a real data folder: texts come back as they went in, and a
// search answers whatever length of text it is given.
#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace marlovent {
namespace {

// Each test gets a fixture and folder of its own, while the calls within one test share the
// database, so a later process reads what an earlier one saved.
class StoreInvokeTest : public ::testing::Test {
 protected:
  // A failed call is reported here without ending the test; if the output is not JSON, the caller
  // gets a default Json and goes on to its own checks.
  core::Json invoke(const std::string& name, const core::Json& args) {
    const auto result =
        test_support::run_process({MARLOVENT_INVOKE_PATH, (dir_.path() / "data").string(), name, args.dump()});
    EXPECT_EQ(result.exit_code, 0) << name << ": " << result.out << result.err;
    auto parsed = core::parse_json(result.out);
    EXPECT_TRUE(parsed.has_value()) << name << ": " << result.out;
    return parsed ? *parsed : core::Json();
  }

  core::Json query(const std::string& text, const std::string& mode) {
    return invoke("query_history_items", {{"request",
                                           {{"query", text},
                                            {"kind", "all"},
                                            {"pinnedOnly", false},
                                            {"dateRange", "all"},
                                            {"searchMode", mode},
                                            {"limit", 50}}}});
  }

  test_support::TempDir dir_;
};

TEST_F(StoreInvokeTest, ATextWithANulComesBackWhole) {
  // The length is given because a plain C string would end at the NUL, leaving just "a"; the 12
  // bytes count it. In the dumped JSON it is an escape, so it can pass through a process argument.
  const std::string text("a\0b and more", 12);
  ASSERT_EQ(invoke("save_plain_text_content", {{"content", text}})["saved"], true);
  const core::Json listed = query("", "smart");
  ASSERT_EQ(listed["items"].size(), 1u);
  EXPECT_EQ(listed["items"][0]["content"], text);
  const core::Json detail = invoke("get_clipboard_item_detail", {{"id", listed["items"][0]["id"]}});
  EXPECT_EQ(detail["content"], text) << detail.dump();
}

TEST_F(StoreInvokeTest, APastedLogOfAThousandWordsIsSearched) {
  std::string log;
  // A line break comes before every twelfth word, starting with the first, which gives 84 breaks
  // and 8890 characters in all.
  for (int i = 0; i < 1000; ++i) log += (i % 12 == 0 ? "\n" : " ") + ("entry" + std::to_string(i));
  ASSERT_EQ(invoke("save_plain_text_content", {{"content", log}})["saved"], true);
  for (const char* mode : {"smart", "partial", "phrase"}) {
    SCOPED_TRACE(mode);
    // The whole log is the query, so each mode has to cope with a thousand distinct words and
    // still find the one saved item.
    const core::Json found = query(log, mode);
    EXPECT_EQ(found["items"].size(), 1u) << found.dump().substr(0, 200);
  }
}

}  // namespace
}  // namespace marlovent
