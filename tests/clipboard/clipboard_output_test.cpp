/*
 * Checks, against a simulated clipboard, how history payloads are put on the clipboard and how
 * text and images are read back from it. The payload tests hand a payload to
 * set_clipboard_payload, then compare the formats left behind or the kind of error returned. A
 * table of errors pins the Japanese wording shown for a copy and for a paste, and the last tests
 * drive the plain read and write helpers. Switches on the simulated clipboard, such as hold_open,
 * act on the calls that follow them, so the order of steps within a test matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clipboard/clipboard_access.h"
#include "clipboard/clipboard_formats.h"
#include "clipboard/clipboard_output.h"
#include "codec/png_codec.h"
#include "platform/sim/sim_clipboard.h"
#include "core/utf16.h"
#include "support/temp_dir.h"

namespace marlovent::clipboard {
namespace {

using history::ClipboardPayload;
using Kind = ClipboardOutputError::Kind;
using platform::Fmt;
using core::unicode_text_block;
using platform::sim::SimClipboard;

// The clipboard starts out with the text "before", put there as if by another program, so that a
// test can tell an untouched clipboard from an emptied or rewritten one.
class PayloadTest : public testing::Test {
 protected:
  // The constructor body runs after the members are initialised, so before_ is ready here although
  // it is declared last. An initialiser for clip_ would read it too early.
  PayloadTest() { clip_.external_write(before_); }

  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // An unexpected success is recorded as a test failure by EXPECT_FALSE; the NotFound returned
  // then is just a value that avoids calling error() on a success.
  Kind failure(const ClipboardPayload& payload) {
    auto written = set_clipboard_payload(clip_, payload);
    EXPECT_FALSE(written.has_value());
    return written ? Kind::NotFound : written.error().kind();
  }

  test_support::TempDir dir_;
  SimClipboard clip_;
  const SimClipboard::Formats before_{{Fmt::CF_UNICODETEXT, unicode_text_block("before")}};
};

TEST_F(PayloadTest, TextAndRichTextGoOnInTheirForms) {
  ASSERT_TRUE(set_clipboard_payload(clip_, {ClipboardPayload::Text{"plain"}}).has_value());
  EXPECT_EQ(clip_.contents(), (SimClipboard::Formats{{Fmt::CF_UNICODETEXT, unicode_text_block("plain")}}));

  ClipboardPayload rich{ClipboardPayload::RichText{{"t", std::string("<b>t</b>"), std::nullopt}}};
  ASSERT_TRUE(set_clipboard_payload(clip_, rich).has_value());
  // The length is given because the HTML block ends in a NUL: 8 characters of markup plus the
  // terminator make 9, and a string built from the bare literal would stop before it.
  EXPECT_EQ(clip_.contents(), (SimClipboard::Formats{{Fmt::CF_UNICODETEXT, unicode_text_block("t")},
                                                     {Fmt::HTMLFormat, std::string("<b>t</b>\0", 9)}}));
  // The kind depends on the payload as well as on the failed write: refused HTML makes a rich
  // payload RichTextUnsupported, while refused Unicode text makes a plain one the general
  // Clipboard error.
  clip_.refuse_format(Fmt::HTMLFormat);
  EXPECT_EQ(failure(rich), Kind::RichTextUnsupported);
  clip_.refuse_format(Fmt::CF_UNICODETEXT);
  EXPECT_EQ(failure({ClipboardPayload::Text{"x"}}), Kind::Clipboard);
}

TEST_F(PayloadTest, AnImageGoesOnAsPngAndBitmapOfTheDecodedFile) {
  // An alpha of 0x40 is neither opaque nor empty, so a bitmap or PNG that dropped or premultiplied
  // alpha would not give these four bytes back.
  const std::string rgba("\x10\x20\x30\x40", 4);
  const auto png = images::encode_rgba_png(1, 1, rgba);
  ASSERT_TRUE(png.has_value());
  const auto path = write("image.png", *png);
  ASSERT_TRUE(set_clipboard_payload(clip_, {ClipboardPayload::Image{path}}).has_value());
  const auto contents = clip_.contents();
  ASSERT_EQ(contents.size(), 2u);
  auto decoded_dib = codec::decode_dib_block(contents.at(Fmt::CF_DIBV5));
  ASSERT_TRUE(decoded_dib.has_value());
  EXPECT_EQ(decoded_dib->rgba, rgba);
  auto read = read_clipboard_image(clip_);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->rgba, rgba) << "the PNG reads back to the same pixels";
}

TEST_F(PayloadTest, FailuresBeforeTheClipboardLeaveItAsItWas) {
  struct Case {
    const char* name;
    ClipboardPayload payload;
    Kind kind;
  };
  // Each case must fail before the clipboard is emptied, which lets them share one fixture. In the
  // list case a.txt exists and moved.txt does not: one missing path fails the whole list rather
  // than shortening it.
  const std::vector<Case> cases = {
      {"image without a managed file", {ClipboardPayload::Image{std::nullopt}}, Kind::ImageRead},
      {"image file gone", {ClipboardPayload::Image{dir_ / "gone.png"}}, Kind::ImageRead},
      {"image file a folder", {ClipboardPayload::Image{dir_.path()}}, Kind::ImageRead},
      {"corrupt image", {ClipboardPayload::Image{write("bad.png", "\x89PNG broken")}}, Kind::ImageDecode},
      {"a file of the list moved", {ClipboardPayload::Files{{write("a.txt", "a"), dir_ / "moved.txt"}}},
       Kind::FilesMissing},
      {"an empty list", {ClipboardPayload::Files{{}}}, Kind::FilesMissing},
      {"no such item", {ClipboardPayload::NotFound{}}, Kind::NotFound},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure(c.payload), c.kind) << c.name;
    EXPECT_EQ(clip_.contents(), before_) << c.name;
  }
}

TEST_F(PayloadTest, AFileListGoesOnWithItsCopyEffectOrIsRefused) {
  const auto a = write("a.txt", "a");
  ASSERT_TRUE(set_clipboard_payload(clip_, {ClipboardPayload::Files{{a}}}).has_value());
  EXPECT_EQ(clip_.contents().at(Fmt::CF_HDROP), *file_list_block({a}));
  // With emptying refused, even a list whose files exist cannot be written, and for a file list
  // that failure is reported as FileListUnsupported.
  clip_.refuse_empty(true);
  EXPECT_EQ(failure({ClipboardPayload::Files{{a}}}), Kind::FileListUnsupported);
}

TEST(OutputMessages, EachFailureHasItsCopyAndPasteText) {
  struct Case {
    ClipboardOutputError error;
    const char* copy;
    const char* paste;
  };
  // Errors raised before the clipboard is written share the general texts or name what was
  // missing. The keystroke and target errors differ in the paste column: there the content is
  // already on the clipboard, and the text tells the user so.
  const std::vector<Case> cases = {
      {ClipboardOutputError::repository(storage::ClipboardRepositoryError::not_found()), "コピーできませんでした",
       "履歴を貼り付けできませんでした"},
      {ClipboardOutputError::repository(storage::ClipboardRepositoryError::lock()), "コピーできませんでした",
       "履歴を貼り付けできませんでした"},
      {ClipboardOutputError::not_found(), "履歴が見つかりませんでした", "履歴が見つかりませんでした"},
      {ClipboardOutputError::image_read(), "画像をコピーできませんでした",
       "画像ファイルをクリップボードへ戻せませんでした"},
      {ClipboardOutputError::image_decode("bad"), "画像をコピーできませんでした",
       "画像ファイルをクリップボードへ戻せませんでした"},
      {ClipboardOutputError::files_missing(), "一部のファイルが見つかりません", "一部のファイルが見つかりません"},
      {ClipboardOutputError::file_list_unsupported(), "この環境ではファイル履歴をクリップボードへ戻せません",
       "この環境ではファイル履歴をクリップボードへ戻せません"},
      {ClipboardOutputError::rich_text_unsupported(), "この環境では書式付きテキストをコピーできません",
       "この環境では書式付きテキストをクリップボードへ戻せません"},
      {ClipboardOutputError::clipboard("x"), "コピーできませんでした", "履歴を貼り付けできませんでした"},
      {ClipboardOutputError::window("x"), "コピーできませんでした", "履歴を貼り付けできませんでした"},
      {ClipboardOutputError::keystroke_failed(), "コピーできませんでした",
       "クリップボードには戻しましたが、自動貼り付けに失敗しました"},
      {ClipboardOutputError::target_unavailable(), "コピーできませんでした",
       "コピーしました。貼り付け先を選んでCtrl+Vしてください。"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(copy_error_message(c.error), c.copy);
    EXPECT_EQ(paste_error_message(c.error), c.paste);
  }
}

TEST(ClipboardAccess, TextFailsWhenAbsentOrHeldAndWriteReplacesEverything) {
  SimClipboard clip;
  EXPECT_FALSE(read_clipboard_text(clip).has_value());
  // U+1F600 lies outside the basic plane and takes a surrogate pair in UTF-16, so the round trip
  // covers more than one unit per character. The PNG entry is there to be gone after the later
  // write.
  clip.external_write({{Fmt::PNG, "p"}, {Fmt::CF_UNICODETEXT, unicode_text_block("x\U0001F600")}});
  EXPECT_EQ(read_clipboard_text(clip), "x\U0001F600");
  // While the clipboard is held, the read and the write both fail; the write succeeds once it is
  // released.
  clip.hold_open(true);
  EXPECT_FALSE(read_clipboard_text(clip).has_value());
  EXPECT_FALSE(write_clipboard_text(clip, "y").has_value());
  clip.hold_open(false);
  ASSERT_TRUE(write_clipboard_text(clip, "y").has_value());
  EXPECT_EQ(clip.contents(), (SimClipboard::Formats{{Fmt::CF_UNICODETEXT, unicode_text_block("y")}}));
}

TEST(ClipboardAccess, ImageReadPrefersPngAndFailsOnGarbage) {
  SimClipboard clip;
  const auto png = images::encode_rgba_png(1, 1, std::string("\x01\x01\x01\xFF", 4));
  ASSERT_TRUE(png.has_value());
  const codec::ClipboardImage other{1, 1, std::string("\x02\x02\x02\xFF", 4)};
  // The two formats carry different pixels on purpose, 01 in the PNG and 02 in the bitmap, so the
  // result shows which one was decoded.
  clip.external_write({{Fmt::PNG, *png}, {Fmt::CF_DIBV5, *codec::dibv5_block(other)}});
  EXPECT_EQ(read_clipboard_image(clip)->rgba, std::string("\x01\x01\x01\xFF", 4));
  clip.external_write({{Fmt::PNG, "not a png"}});
  EXPECT_FALSE(read_clipboard_image(clip).has_value());
  clip.external_write({{Fmt::HTMLFormat, "<img>"}});
  EXPECT_FALSE(read_clipboard_image(clip).has_value());
}

}  // namespace
}  // namespace marlovent::clipboard
