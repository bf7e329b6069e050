// How the web host hands out the embedded page (stored bytes, tags, what a
// browser may keep) and the one event stream of the desktop page.
#include <brotli/encode.h>

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"
#include "hosts/embedded_assets.h"
#include "hosts/host_test_support.h"
#include "hosts/running_web_host.h"
#include "hosts/web/page_files.h"

namespace marlovent::host::web {
namespace {

using namespace std::chrono_literals;

// Makes the stored form of a test file. size goes in as the buffer's capacity and comes back as
// the length written, and the string is cut to that.
std::string brotli(std::string_view text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

TEST(PageFiles, BrotliIsAcceptedAsTheHeaderSays) {
  // Names are compared whole and without regard to case: BR counts, brotli does not. A weight of
  // zero or one that cannot be read means no. An entry for br itself outweighs the star, so "*,
  // br;q=0" is a refusal although the star alone would accept.
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {"gzip, deflate, br, zstd", true},
      {"br", true},
      {"BR;q=0.5", true},
      {"gzip", false},
      {"", false},
      {"br;q=0", false},
      {"br ; q=0.000", false},
      {"br;q=nonsense", false},
      {"brotli", false},
      {"*", true},
      {"*, br;q=0", false},
      {"gzip;q=1, *;q=0", false},
  };
  for (const auto& [header, expected] : cases) EXPECT_EQ(accepts_brotli(header), expected) << header;
}

TEST(PageFiles, IfNoneMatchComparesTagsWeakly) {
  // Weak comparison drops a leading W/ and then wants the quoted tags equal as a whole, so "ab"
  // does not match "abc". One match anywhere in the list is enough, and a star matches whatever
  // the tag is.
  const std::vector<std::tuple<std::string_view, std::string_view, bool>> cases = {
      {"\"abc\"", "\"abc\"", true},
      {"W/\"abc\"", "\"abc\"", true},
      {"\"x\", \"abc\"", "\"abc\"", true},
      {"*", "\"abc\"", true},
      {"\"abc-br\"", "\"abc\"", false},
      {"\"ab\"", "\"abc\"", false},
      {"", "\"abc\"", false},
  };
  for (const auto& [header, tag, expected] : cases) EXPECT_EQ(etag_matches(header, tag), expected) << header;
}

class PageFilesTable : public ::testing::Test {
 protected:
  // One script, one modulepreload and one stylesheet, the three kinds of reference the Link header
  // is expected to name. The shared script and the stylesheet have no entry in table_, so the
  // header follows the page's text and not the list of files.
  const std::string page_ =
      "<!doctype html><script type=\"module\" crossorigin src=\"/assets/index-AB12.js\"></script>"
      "<link rel=\"modulepreload\" crossorigin href=\"/assets/shared-EF56.js\">"
      "<link rel=\"stylesheet\" crossorigin href=\"/assets/index-CD34.css\"><div id=\"root\"></div>";
  const std::string desktop_ = "<!doctype html><div id=\"desktop\"></div>";
  const std::string script_ = std::string(5000, 'x') + "console.log(1)";
  // Members are initialised in the order declared: the plain texts first, then their compressed
  // forms, then the table and the PageFiles over it. Moving one up would read a member not yet
  // built.
  const std::string page_br_ = brotli(page_);
  const std::string script_br_ = brotli(script_);
  const std::string desktop_br_ = brotli(desktop_);
  // Each entry holds the path, the stored bytes and the length once unpacked. The bytes of
  // /broken.html are no Brotli stream, so unpacking them fails.
  const std::vector<EmbeddedAsset> table_{{"/assets/index-AB12.js", script_br_, script_.size()},
                                          {"/broken.html", "not brotli", 40},
                                          {"/desktop.html", desktop_br_, desktop_.size()},
                                          {"/index.html", page_br_, page_.size()}};
  const PageFiles files_{table_};
};

TEST_F(PageFilesTable, ABrowserThatTakesBrotliGetsTheStoredBytes) {
  const PageAnswer script = files_.answer("/assets/index-AB12.js", true, std::nullopt);
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.body, script_br_);
  EXPECT_EQ(script.encoding, "br");
  EXPECT_EQ(script.mime, "text/javascript; charset=utf-8");
  // 31536000 seconds are 365 days. With immutable, a browser reuses its copy without asking,
  // unlike the documents in the next test.
  EXPECT_EQ(script.cache_control, "private, max-age=31536000, immutable");

  const PageAnswer plain = files_.answer("/assets/index-AB12.js", false, std::nullopt);
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, script_);
  EXPECT_EQ(plain.encoding, "");
  // Two bodies, two tags: a cache holding one never answers for the other.
  EXPECT_NE(plain.etag, script.etag);
  // The quotes belong to the tag itself, as the header needs them, so a tag can be passed back
  // unchanged as If-None-Match.
  EXPECT_TRUE(script.etag.starts_with("\"") && script.etag.ends_with("\""));
}

TEST_F(PageFilesTable, DocumentsAreAskedAboutOnEveryUse) {
  // The bare slash means the index page, and a query does not take part in the lookup. no-cache
  // still lets a browser store the page, but it has to ask before using it again.
  for (const std::string_view path : {"/", "/index.html", "/index.html?preview=library&wid=abc"}) {
    const PageAnswer page = files_.answer(path, false, std::nullopt);
    EXPECT_EQ(page.status, 200) << path;
    EXPECT_EQ(page.body, page_) << path;
    EXPECT_EQ(page.cache_control, "no-cache") << path;
  }
}

TEST_F(PageFilesTable, TheDesktopNamesWhatTheWindowsPageLoads) {
  // Both scripts become modulepreload, in the order the page names them. The stylesheet's entry
  // repeats crossorigin because a preload whose mode differs from the later request is not reused,
  // and the browser would fetch the file twice.
  EXPECT_EQ(files_.answer("/desktop.html", true, std::nullopt).link,
            "</assets/index-AB12.js>; rel=modulepreload, </assets/shared-EF56.js>; rel=modulepreload, "
            "</assets/index-CD34.css>; rel=preload; as=style; crossorigin");
  EXPECT_EQ(files_.answer("/index.html", true, std::nullopt).link, "");
  EXPECT_EQ(files_.answer("/assets/index-AB12.js", true, std::nullopt).link, "");
}

TEST_F(PageFilesTable, ACurrentCopyIsAnsweredWithoutItsBody) {
  const std::string tag = files_.answer("/index.html", true, std::nullopt).etag;
  // The query differs from the first request but the file is the same, so the tag still holds. The
  // 304 repeats the tag and the caching rule and leaves out the body.
  const PageAnswer same = files_.answer("/index.html?wid=1", true, tag);
  EXPECT_EQ(same.status, 304);
  EXPECT_TRUE(same.body.empty());
  EXPECT_EQ(same.etag, tag);
  EXPECT_EQ(same.cache_control, "no-cache");
  // The plain file's copy is not the Brotli one, nor is another file's.
  EXPECT_EQ(files_.answer("/index.html", false, tag).status, 200);
  EXPECT_EQ(files_.answer("/assets/index-AB12.js", true, tag).status, 200);
}

TEST_F(PageFilesTable, TheTagFollowsTheStoredBytes) {
  const std::string other_br = brotli(page_ + " ");
  // One added space changes the stored bytes, and with them the tag. The recorded length grows by
  // one too, to match the new text.
  const std::vector<EmbeddedAsset> rebuilt{{"/index.html", other_br, page_.size() + 1}};
  const PageFiles next(rebuilt);
  EXPECT_NE(next.answer("/index.html", true, std::nullopt).etag, files_.answer("/index.html", true, std::nullopt).etag);
  // A second PageFiles over the same table arrives at the same tag, so a tag does not depend on
  // the instance and a browser's copy stays valid across a restart.
  EXPECT_EQ(PageFiles(table_).answer("/index.html", true, std::nullopt).etag,
            files_.answer("/index.html", true, std::nullopt).etag);
}

TEST_F(PageFilesTable, UnknownAndBrokenFilesAreNotFound) {
  // Paths are matched as written: the dots are not resolved to /index.html, and a directory is not
  // a file. The broken entry is found, but a client without Brotli needs it unpacked, and that
  // failure is answered as not found.
  for (const std::string_view path : {"/index.htm", "/../index.html", "/assets/", "/broken.html"}) {
    EXPECT_EQ(files_.answer(path, false, std::nullopt).status, 404) << path;
  }
}

// --- over HTTP --------------------------------------------------------------

class WebHostPage : public host::testing::RunningWebHost {
 protected:
  // Each header in extra must end with its own line break, since the blank line that closes the
  // head is added here. Passing false for cookie sends the request without the token.
  std::string get(std::string_view path, std::string_view extra = "", bool cookie = true) const {
    return exchange(std::string("GET ") + std::string(path) + " HTTP/1.1\r\nHost: " + host_header() +
                    (cookie ? "\r\nCookie: " + cookie_ : std::string()) + "\r\nConnection: close\r\n" +
                    std::string(extra) + "\r\n");
  }

  static std::string head_of(const std::string& answer) { return answer.substr(0, answer.find("\r\n\r\n")); }
  static std::string body_of(const std::string& answer) {
    // An answer cut off before its blank line has no body here, while head_of returns such an
    // answer whole.
    const auto end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
  }
  static std::string header_value(const std::string& answer, const std::string& name) {
    const std::string head = head_of(answer);
    // The line break in front ties the name to the start of a line, so "ETag" cannot match inside
    // another header. The 4 added below skips that break and the colon with its space.
    const auto at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    const auto start = at + name.size() + 4;
    // The last header has no line break after it, because head_of cut it off. find then gives
    // npos, and substr clamps the huge count to the end of the head.
    return head.substr(start, head.find("\r\n", start) - start);
  }

  static const EmbeddedAsset& script() {
    // The middle of the script's name is not fixed, so it is found by its prefix and ending. If no
    // such asset is embedded, the throw fails the test.
    for (const EmbeddedAsset& asset : embedded_assets()) {
      if (asset.key.starts_with("/assets/index-") && asset.key.ends_with(".js")) return asset;
    }
    throw std::runtime_error("no page script");
  }
};

TEST_F(WebHostPage, TheScriptGoesOutAsStoredAndIsKeptByItsTag) {
  const EmbeddedAsset& asset = script();
  const std::string path(asset.key);
  const std::string answer = get(path, "Accept-Encoding: gzip, deflate, br, zstd\r\n");
  ASSERT_TRUE(answer.starts_with("HTTP/1.1 200")) << head_of(answer);
  EXPECT_EQ(header_value(answer, "Content-Encoding"), "br");
  EXPECT_EQ(header_value(answer, "Cache-Control"), "private, max-age=31536000, immutable");
  // One address has two possible bodies, so a cache has to take the request's Accept-Encoding into
  // account.
  EXPECT_EQ(header_value(answer, "Vary"), "Accept-Encoding");
  EXPECT_EQ(header_value(answer, "X-Content-Type-Options"), "nosniff");
  // Compared with the embedded bytes themselves: the server neither unpacks nor repacks them on
  // the way out.
  EXPECT_EQ(body_of(answer), asset.compressed);
  const std::string tag = header_value(answer, "ETag");
  ASSERT_FALSE(tag.empty());

  const std::string again = get(path, "Accept-Encoding: gzip, deflate, br, zstd\r\nIf-None-Match: " + tag + "\r\n");
  EXPECT_TRUE(again.starts_with("HTTP/1.1 304")) << head_of(again);
  EXPECT_TRUE(body_of(again).empty());
  EXPECT_EQ(header_value(again, "ETag"), tag);

  // The desktop has the browser fetch it before the first window asks.
  EXPECT_NE(header_value(get("/desktop"), "Link").find("<" + path + ">; rel=modulepreload"), std::string::npos);

  // A client that takes no Brotli gets the file itself, uncompressed.
  const std::string plain = get(path, "Accept-Encoding: gzip\r\n");
  EXPECT_EQ(header_value(plain, "Content-Encoding"), "");
  EXPECT_EQ(body_of(plain), decompress_asset(asset).value());
}

TEST_F(WebHostPage, ATagIsNoWayPastTheToken) {
  // Fetched with the cookie, so the tag is the current one. Sent again without the cookie it must
  // give 403 and not 304, which means the token is checked before the tag, and the refusal carries
  // no tag either.
  const std::string tag = header_value(get("/index.html"), "ETag");
  ASSERT_FALSE(tag.empty());
  const std::string answer = get("/index.html", "If-None-Match: " + tag + "\r\n", false);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 403")) << head_of(answer);
  EXPECT_EQ(header_value(answer, "ETag"), "");
}

TEST_F(WebHostPage, AnswersAreNotCompressedAgain) {
  // This command succeeds, and the call leaves out args, so they are optional here. The client
  // offers gzip and Brotli, yet the JSON must come back plain and must not be stored.
  const std::string body = "{\"id\":1,\"cmd\":\"get_current_app_version\",\"wid\":\"" + wid_ + "\"}";
  const std::string answer = exchange(post_head("/ipc", "Accept-Encoding: gzip, deflate, br\r\nContent-Length: " +
                                                            std::to_string(body.size()) + "\r\n\r\n") +
                                      body);
  ASSERT_TRUE(answer.starts_with("HTTP/1.1 200")) << head_of(answer);
  EXPECT_EQ(header_value(answer, "Content-Encoding"), "");
  EXPECT_EQ(header_value(answer, "Cache-Control"), "no-store");
  EXPECT_EQ(body_of(answer), "{\"id\":1,\"ok\":true,\"value\":\"0.1.0\"}");
}

// --- the desktop page's stream ------------------------------------------------

// The JSON of each `data:` line a stream of `wid` is given now.
std::vector<core::Json> stream_lines(WebDesktop& host, WebDesktop::StreamCursor& cursor,
                                     const std::string& wid = "desktop") {
  std::vector<core::Json> out;
  // A wait of 0ms takes what is ready now. Reading moves the cursor on, so a second call returns
  // just what came in between. A result without a value is treated as an empty one, and callers
  // cannot tell the two apart.
  auto lines = host.next_stream_data(wid, cursor, 0ms);
  if (!lines) return out;
  for (const std::string& line : *lines) {
    // The data may follow an id line within the same string, so it is searched for instead of
    // expected at the start. Strings without data, or whose data is not JSON, are passed over.
    const auto data = line.find("data: ");
    if (data == std::string::npos) continue;
    if (auto parsed = core::parse_json(std::string_view(line).substr(data + 6))) out.push_back(*parsed);
  }
  return out;
}

std::vector<int> numbers(const std::vector<core::Json>& lines) {
  std::vector<int> out;
  for (const core::Json& line : lines) {
    // The desktop's stream wraps a message as {"wid":...,"message":{"n":1}}, while a window's own
    // stream carries the bare {"n":1}. A state line has neither key and adds nothing.
    if (line.contains("message")) out.push_back(line["message"]["n"].get<int>());
    if (line.contains("n")) out.push_back(line["n"].get<int>());
  }
  return out;
}

TEST(DesktopStream, CarriesEveryWindowsMessagesTaggedWithItsPage) {
  testing::HostFixture f;
  f.open_window("main");
  f.open_window("marlovent-library");
  const std::string main = f.host->record("main")->wid;
  const std::string library = f.host->record("marlovent-library")->wid;

  auto cursor = f.host->open_stream(std::nullopt);
  // The first read of a new stream yields the desktop's state, here with both windows. Taking it
  // now leaves just messages for the reads below.
  const auto first = stream_lines(*f.host, cursor);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["desktop"]["windows"].size(), 2u);

  // Messages are addressed by the window's label but arrive tagged with its wid, hence the two ids
  // looked up above.
  ASSERT_TRUE(f.host->deliver("main", core::Json{{"n", 1}}));
  ASSERT_TRUE(f.host->deliver("marlovent-library", core::Json{{"n", 2}}));
  ASSERT_TRUE(f.host->deliver("main", core::Json{{"n", 3}}));
  // Each page's messages in the order sent, and no state the page has seen.
  std::map<std::string, std::vector<int>> got;
  for (const core::Json& line : stream_lines(*f.host, cursor)) {
    ASSERT_FALSE(line.contains("desktop")) << core::dump_json(line);
    got[line["wid"].get<std::string>()].push_back(line["message"]["n"].get<int>());
  }
  EXPECT_EQ(got, (std::map<std::string, std::vector<int>>{{main, {1, 3}}, {library, {2}}}));
  EXPECT_TRUE(stream_lines(*f.host, cursor).empty());
  f.host->close_stream(cursor);
}

// Tabs of a browser, or browsers: each open stream gets each message, be it
// the desktop's or a window's page on its own.
TEST(DesktopStream, EveryOpenStreamGetsEveryMessage) {
  testing::HostFixture f;
  f.open_window("main");
  const std::string main = f.host->record("main")->wid;
  auto first = f.host->open_stream(std::nullopt);
  auto second = f.host->open_stream(std::nullopt);
  // Opened just like the other two. It becomes the window's own stream through the wid passed when
  // it is read, not when it is opened.
  auto own = f.host->open_stream(std::nullopt);
  (void)stream_lines(*f.host, first);
  (void)stream_lines(*f.host, second);

  ASSERT_TRUE(f.host->deliver("main", core::Json{{"n", 1}}));
  ASSERT_TRUE(f.host->deliver("main", core::Json{{"n", 2}}));
  EXPECT_EQ(numbers(stream_lines(*f.host, first)), (std::vector<int>{1, 2}));
  EXPECT_EQ(numbers(stream_lines(*f.host, second)), (std::vector<int>{1, 2}));
  EXPECT_EQ(numbers(stream_lines(*f.host, own, main)), (std::vector<int>{1, 2}));
  for (auto* cursor : {&first, &second, &own}) f.host->close_stream(*cursor);
}

TEST(DesktopStream, APageLoadTakesNothingFromStreamsAlreadyOpen) {
  testing::HostFixture f;
  f.open_window("main");
  const std::string main = f.host->record("main")->wid;
  auto open = f.host->open_stream(std::nullopt);
  (void)stream_lines(*f.host, open);
  // Sent before the load, so the stream already open still gets 1 and 2, while the one opened
  // after attach starts at 2.
  ASSERT_TRUE(f.host->deliver("main", core::Json{{"n", 1}}));
  // Another tab's page of the window loads before this stream read.
  ASSERT_TRUE(f.host->attach(main));
  ASSERT_TRUE(f.host->deliver("main", core::Json{{"n", 2}}));
  EXPECT_EQ(numbers(stream_lines(*f.host, open)), (std::vector<int>{1, 2}));
  // A stream opened after the load never gets what was sent for the load before.
  auto later = f.host->open_stream(std::nullopt);
  EXPECT_EQ(numbers(stream_lines(*f.host, later)), (std::vector<int>{2}));
  for (auto* cursor : {&open, &later}) f.host->close_stream(*cursor);
}

TEST(DesktopStream, AReopenedStreamGoesOnAfterTheLastMessageItHad) {
  testing::HostFixture f;
  f.open_window("main");
  auto before = f.host->open_stream(std::nullopt);
  (void)stream_lines(*f.host, before);
  ASSERT_TRUE(f.host->deliver("main", core::Json{{"n", 1}}));
  const auto lines = f.host->next_stream_data("desktop", before, 0ms);
  ASSERT_TRUE(lines.has_value());
  ASSERT_EQ(lines->size(), 1u);
  ASSERT_TRUE((*lines)[0].starts_with("id: ")) << (*lines)[0];
  // Skips the four characters of "id: "; stoull then reads the digits and stops at the first
  // character that is not one.
  const std::uint64_t last = std::stoull((*lines)[0].substr(4));
  f.host->close_stream(before);

  // Sent while no stream is open, so it has to be kept for the reopened one. Giving open_stream
  // the last id makes it go on after message 1 without repeating it.
  ASSERT_TRUE(f.host->deliver("main", core::Json{{"n", 2}}));
  auto after = f.host->open_stream(last);
  EXPECT_EQ(numbers(stream_lines(*f.host, after)), (std::vector<int>{2}));
  f.host->close_stream(after);
}

TEST(DesktopStream, WhatEveryStreamHadIsNotKeptWithoutEnd) {
  testing::HostFixture f;
  f.open_window("main");
  auto cursor = f.host->open_stream(std::nullopt);
  // Nothing is read meanwhile, so the backlog passes its bound: of 5000 messages the first 904 are
  // dropped, and the reader gets 904 to 4999.
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(f.host->deliver("main", core::Json{{"n", i}}));
  EXPECT_EQ(stream_lines(*f.host, cursor).size(), 4096u + 1u);  // the state, and the newest 4096
  // A stream opened now finds only what is kept for reopening.
  auto late = f.host->open_stream(std::nullopt);
  // Opened after the other stream has caught up, so it finds at most 256 older messages and the
  // state, not the 4096 the waiting stream was given.
  EXPECT_LE(stream_lines(*f.host, late).size(), 256u + 1u);
  for (auto* c : {&cursor, &late}) f.host->close_stream(*c);
}

}  // namespace
}  // namespace marlovent::host::web
