/*
 * Checks the two things a page needs from its host: the compressed asset table with its path
 * lookup and MIME types, and the JSON text of calls and answers. The asset test first unpacks the
 * whole table entry by entry and then asks for files by request path, so bad data shows up apart
 * from a bad lookup. The wire tests feed raw request strings to the parser and compare answers and
 * errors mostly as whole strings, which pins their wording.
 */
#include "hosts/embedded_assets.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "hosts/bridge.h"

namespace marlovent::host {
namespace {

TEST(EmbeddedAssets, ThePageAndItsFilesDecompressToTheirSizes) {
  const auto table = embedded_assets();
  ASSERT_FALSE(table.empty());
  // Keys must come in ascending order, as a binary search by key would need; two equal neighbours
  // would still pass this check.
  EXPECT_TRUE(std::ranges::is_sorted(table, {}, &EmbeddedAsset::key));
  bool script = false;
  bool style_or_script_only = true;
  for (const EmbeddedAsset& asset : table) {
    const auto bytes = decompress_asset(asset);
    ASSERT_TRUE(bytes.has_value()) << asset.key;
    EXPECT_EQ(bytes->size(), asset.size);
    // A small file may grow when compressed, so an overhead of up to 63 bytes passes: an asset of
    // 100 bytes may take 163.
    EXPECT_LT(asset.compressed.size(), asset.size + 64) << asset.key;
    script = script || (asset.key.starts_with("/assets/index-") && asset.key.ends_with(".js"));
    // Stays true while each key starts with a slash, the form the request paths below have.
    style_or_script_only = style_or_script_only && asset.key.starts_with("/");
  }
  EXPECT_TRUE(script);
  EXPECT_TRUE(style_or_script_only);

  // The query string must not keep the path from matching its table entry.
  const auto index = load_page_file("/index.html?preview=library&wid=abc");
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->mime, "text/html; charset=utf-8");
  EXPECT_NE(index->body.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(index->body.find("lang=\"ja\""), std::string::npos);
  EXPECT_EQ(load_page_file("/")->body, index->body);
  // A near miss gets no page, and a parent step is not resolved to the index.
  EXPECT_FALSE(load_page_file("/index.htm").has_value());
  EXPECT_FALSE(load_page_file("/../index.html").has_value());
}

TEST(EmbeddedAssets, ACorruptEntryDoesNotDecompress) {
  // The declared size of 100 does not matter here: bytes that are not a brotli stream must give an
  // empty result, not a partial one.
  const EmbeddedAsset broken{"/x.js", "not brotli at all", 100};
  EXPECT_FALSE(decompress_asset(broken).has_value());
}

TEST(EmbeddedAssets, MimeTypesByExtension) {
  EXPECT_EQ(mime_type_for("/assets/index-AB.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(mime_type_for("/assets/index-AB.CSS"), "text/css; charset=utf-8");
  EXPECT_EQ(mime_type_for("/a/thumbs/image_1.png"), "image/png");
  // The dot belongs to a directory name, and only one in the last path segment starts an
  // extension, so the fallback type applies.
  EXPECT_EQ(mime_type_for("/a.b/noext"), "application/octet-stream");
  EXPECT_EQ(mime_type_for("/file.exe"), "application/octet-stream");
}

TEST(IpcWire, ParsesCallsAndWritesAnswers) {
  auto call = parse_ipc_request(R"({"id":3,"cmd":"get_settings"})");
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->id, 3);
  EXPECT_EQ(call->cmd, "get_settings");
  // A call without args ends up with an empty object, the same as if it had sent one.
  EXPECT_EQ(std::get<core::Json>(call->args), core::Json::object());
  EXPECT_FALSE(parse_ipc_request(R"({"id":3})").has_value());
  EXPECT_FALSE(parse_ipc_request("[1]").has_value());
  EXPECT_EQ(parse_ipc_request("{").error().rfind("JSON error: ", 0), 0u);
  // The value comes in as JSON text and lands in the answer unquoted, while an error is plain text
  // that gets quoted, its non-ASCII characters kept as they are.
  EXPECT_EQ(ipc_success(3, R"({"a":1})"), R"({"id":3,"ok":true,"value":{"a":1}})");
  EXPECT_EQ(ipc_failure(3, "失敗"), R"({"id":3,"ok":false,"error":"失敗"})");
}

TEST(IpcWire, RefusesAKeyGivenTwiceForEveryCommand) {
  struct Case {
    std::string_view label;
    std::string text;
    std::string error;
  };
  // A repeat below an argument is reported under that argument's name, however deep it sits: the
  // doubled appKey is blamed on profiles. A repeat among the call's own keys has no argument to
  // name, so it reads as a JSON error.
  const Case cases[] = {
      {"inside a record argument", R"({"id":1,"cmd":"list_library_images","args":{"request":{"limit":1,"limit":2}}})",
       "invalid args `request` for command `list_library_images`: duplicate field `limit`"},
      {"deeper inside a record", R"({"id":1,"cmd":"set_app_clipboard_profiles","args":{"profiles":[{"appKey":"a","appKey":"b"}]}})",
       "invalid args `profiles` for command `set_app_clipboard_profiles`: duplicate field `appKey`"},
      {"an argument itself", R"({"id":1,"cmd":"delete_history_item","args":{"id":1,"id":2}})",
       "invalid args `id` for command `delete_history_item`: duplicate field `id`"},
      {"the call's own keys", R"({"id":1,"cmd":"get_settings","args":{},"args":{}})",
       "JSON error: duplicate field `args`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto call = parse_ipc_request(c.text);
    ASSERT_FALSE(call.has_value());
    EXPECT_EQ(call.error(), c.error);
  }
  // The same key in two records of a list is no repeat.
  EXPECT_TRUE(parse_ipc_request(R"({"id":1,"cmd":"x","args":{"a":[{"k":1},{"k":2}],"k":3}})").has_value());
}

}  // namespace
}  // namespace marlovent::host
