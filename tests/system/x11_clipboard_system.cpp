// The x11 clipboard against a real X server (Xvfb) and a real client
// (xclip): copies made by another program become history items through the
// watcher, and items we put back can be pasted by another program.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "clipboard/clipboard_access.h"
#include "clipboard/clipboard_formats.h"
#include "clipboard/clipboard_watcher.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "core/clock.h"
#include "codec/png_codec.h"
#include "platform/sim/sim_desktop.h"
#include "core/utf16.h"
#include "platform/x11/x11_clipboard.h"
#include "platform/clip_types.h"
#include "setup/services.h"
#include "storage/db_test_support.h"
#include "support/call_recorder.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/eventually.h"

namespace marlovent {
namespace {

using platform::Fmt;
using platform::x11::X11Clipboard;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class X11ClipboardSystem : public testing::Test {
 protected:
  void SetUp() override {
    auto connected = X11Clipboard::connect(std::nullopt);
    ASSERT_TRUE(connected.has_value()) << connected.error() << " (DISPLAY must name a running server)";
    clipboard_ = std::move(*connected);
    platform_.emplace(platform::Platform{clock_, *clipboard_, sim_.windows(), sim_.input(), sim_.hooks(),
                                         sim_.processes(), sim_.shell(), sim_.autostart(), sim_.drag(),
                                         sim_.shortcuts(), sim_.tray(), sim_.updater(), sim_.a11y(), sim_.screen(),
                                         sim_.ocr()});
    auto services = shell::open_app_services(dir_ / "data", *platform_);
    ASSERT_TRUE(services.has_value()) << services.error();
    services_ = std::move(*services);
    watcher_.emplace(*services_.repository, *platform_, [this](std::string_view, const core::Json&) {
      ++events_;
      return true;
    });
  }

  // Runs xclip with the arguments; the input, when given, comes from a file.
  test_support::ProcessResult xclip(std::vector<std::string> args, std::optional<std::string> input = std::nullopt) {
    std::vector<std::string> argv = {MARLOVENT_XCLIP, "-selection", "clipboard"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (input) {
      const auto path = dir_ / ("input-" + std::to_string(++inputs_));
      std::ofstream(path, std::ios::binary) << *input;
      argv.push_back(path.string());
    }
    return test_support::run_process(argv);
  }
  // Returns once our connection has seen the new owner, so a pass made
  // afterwards reads the copy and records its sequence number.
  void copy_with_xclip(std::vector<std::string> args, const std::string& input) {
    const auto before = clipboard_->sequence();
    const auto result = xclip(std::move(args), input);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    test_support::eventually([&] { return clipboard_->sequence() != before; });
  }

  // Passes as the watcher thread makes them, until one saves; at most two.
  bool saved_within_two_passes() {
    for (int pass = 0; pass < 2; ++pass) {
      if (pass > 0) std::this_thread::sleep_for(std::chrono::milliseconds(clipboard::CLIPBOARD_WATCH_INTERVAL_MS));
      if (watcher_->run_pass().saved) return true;
    }
    return false;
  }

  std::vector<std::string> column(std::string_view sql) {
    storage::Connection connection = test_support::open_raw(dir_ / "data" / shell::kDatabaseFileName);
    return test_support::rows(connection, sql);
  }

  test_support::Answer invoke(const std::string& name, core::Json args) {
    commands::Dispatcher dispatcher(commands::build_command_table(*platform_), services_.registry);
    auto recorded = test_support::make_call(name, std::move(args));
    EXPECT_TRUE(dispatcher.dispatch_command(std::move(recorded.call)));
    return recorded.answer->value_or(test_support::Answer{false, "unanswered"});
  }

  test_support::TempDir dir_;
  core::RealClock clock_;
  platform::sim::SimDesktop sim_;
  std::unique_ptr<X11Clipboard> clipboard_;
  std::optional<platform::Platform> platform_;
  shell::AppServices services_;
  std::optional<clipboard::ClipboardWatcher> watcher_;
  int events_ = 0;
  int inputs_ = 0;
};

TEST_F(X11ClipboardSystem, TextCopiedByAnotherProgramBecomesAnItem) {
  copy_with_xclip({}, "hello from xclip ✓");
  ASSERT_TRUE(saved_within_two_passes());
  EXPECT_EQ(column("SELECT item_kind || ':' || content FROM clipboard_items"),
            (std::vector<std::string>{"text:hello from xclip ✓"}));
  EXPECT_EQ(events_, 1);
  EXPECT_TRUE(watcher_->run_pass().skipped) << "nothing changed since";
}

// xclip gives up its copy as soon as the next one takes the clipboard, so
// each copy must be read within the gap, whatever the store is doing: here
// every stored item makes a page reload its list, which holds the store for
// a while as it does over a large history.
TEST_F(X11ClipboardSystem, FortyCopiesInQuickSuccessionAreAllStoredInOrderWhileThePageReloads) {
  struct Case {
    int gap_ms;
    int reload_ms;
  };
  const Case cases[] = {{250, 120}, {100, 60}, {50, 40}};
  int round = 0;
  for (const Case& item : cases) {
    SCOPED_TRACE(testing::Message() << item.gap_ms << " ms apart");
    std::atomic<int> reloads_asked{0};
    std::stop_source running;
    std::thread page([&, stop = running.get_token()] {
      int done = 0;
      while (!stop.stop_requested()) {
        if (reloads_asked.load() == done) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        done = reloads_asked.load();
        auto held = services_.repository->lock();
        ASSERT_TRUE(held.has_value());
        std::this_thread::sleep_for(std::chrono::milliseconds(item.reload_ms));
      }
    });
    watcher_.emplace(*services_.repository, *platform_, [&](std::string_view, const core::Json&) {
      ++reloads_asked;
      return true;
    });
    std::thread loop([&] {
      clipboard::clipboard_watcher_loop(*watcher_, *clipboard_, running.get_token(), [&](std::int64_t ms) {
        clock_.sleep_ms(ms);
        return true;
      });
    });
    const std::string prefix = "burst " + std::to_string(++round) + " copy ";
    std::vector<std::string> copied;
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < 40; ++i) {
      std::this_thread::sleep_until(next);
      next += std::chrono::milliseconds(item.gap_ms);
      copied.push_back(prefix + std::to_string(i));
      const auto result = xclip({}, copied.back());
      ASSERT_EQ(result.exit_code, 0) << result.err;
    }
    const auto stored = [&] {
      return column("SELECT content FROM clipboard_items WHERE content LIKE '" + prefix + "%' ORDER BY id");
    };
    test_support::eventually([&] { return stored().size() >= copied.size(); });
    const auto rows = stored();
    running.request_stop();
    loop.join();
    page.join();
    EXPECT_EQ(rows, copied);
  }
}

TEST_F(X11ClipboardSystem, AnHtmlCopyBecomesARichTextItem) {
  copy_with_xclip({"-t", "text/html"}, "<p><b>bold</b> words</p>");
  ASSERT_TRUE(saved_within_two_passes());
  EXPECT_EQ(column("SELECT item_kind || ':' || content FROM clipboard_items"),
            (std::vector<std::string>{"rich_text:bold words"}));
}

TEST_F(X11ClipboardSystem, APngCopyBecomesAnImageItemWithItsFileAndThumbnail) {
  std::string rgba;
  for (int i = 0; i < 64 * 48; ++i) rgba += std::string{static_cast<char>(i), static_cast<char>(i / 64), 0x40, '\xFF'};
  const auto png = images::encode_rgba_png(64, 48, rgba);
  ASSERT_TRUE(png.has_value());
  copy_with_xclip({"-t", "image/png"}, *png);
  ASSERT_TRUE(saved_within_two_passes());
  const auto names = column("SELECT image_file_name FROM clipboard_items WHERE item_kind = 'image'");
  ASSERT_EQ(names.size(), 1u);
  const auto images_dir = services_.repository->images_dir();
  EXPECT_TRUE(std::filesystem::is_regular_file(images_dir / names[0]));
  EXPECT_TRUE(std::filesystem::is_regular_file(images_dir / "thumbs" / names[0]));
  auto stored = images::decode_png_rgba(read_file(images_dir / names[0]));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->pixels, rgba);
}

TEST_F(X11ClipboardSystem, AUriListOfLocalFilesBecomesAFileItem) {
  storage::Connection connection = test_support::open_raw(dir_ / "data" / shell::kDatabaseFileName);
  test_support::exec_or_fail(connection,
                             "INSERT INTO app_settings (key, value, updated_at) VALUES ('file_history_enabled', "
                             "'true', '2026-01-01T00:00:00.000Z')");
  const auto file = dir_ / "report with space.txt";
  std::ofstream(file) << "r";
  copy_with_xclip({"-t", "text/uri-list"}, platform::file_uri(file) + "\r\n");
  ASSERT_TRUE(saved_within_two_passes());
  EXPECT_EQ(column("SELECT item_kind FROM clipboard_items"), (std::vector<std::string>{"file"}));
  EXPECT_EQ(column("SELECT file_path FROM clipboard_file_items"), (std::vector<std::string>{file.string()}));
}

TEST_F(X11ClipboardSystem, FilesCopiedAsAFileManagerDoesComeBackTheSameWay) {
  storage::Connection connection = test_support::open_raw(dir_ / "data" / shell::kDatabaseFileName);
  test_support::exec_or_fail(connection,
                             "INSERT INTO app_settings (key, value, updated_at) VALUES ('file_history_enabled', "
                             "'true', '2026-01-01T00:00:00.000Z')");
  const auto first = dir_ / "a.txt";
  const auto second = dir_ / "b c.txt";
  std::ofstream(first) << "a";
  std::ofstream(second) << "b";
  copy_with_xclip({"-t", "x-special/gnome-copied-files"},
                  "copy\n" + platform::file_uri(first) + "\n" + platform::file_uri(second));
  ASSERT_TRUE(saved_within_two_passes());
  EXPECT_EQ(column("SELECT file_path FROM clipboard_file_items ORDER BY position"),
            (std::vector<std::string>{first.string(), second.string()}));

  copy_with_xclip({}, "something else");
  ASSERT_TRUE(saved_within_two_passes());
  const std::string id = column("SELECT id FROM clipboard_items WHERE item_kind = 'file'").at(0);
  const auto answer = invoke("copy_clipboard_item", {{"id", std::stoll(id)}});
  ASSERT_TRUE(answer.ok) << answer.text;
  const std::string uris = platform::file_uri(first) + "\n" + platform::file_uri(second);
  EXPECT_EQ(xclip({"-o", "-t", "x-special/gnome-copied-files"}).out, "copy\n" + uris);
  EXPECT_EQ(xclip({"-o", "-t", "text/uri-list"}).out,
            platform::file_uri(first) + "\r\n" + platform::file_uri(second) + "\r\n");
}

TEST_F(X11ClipboardSystem, ALinkListIsNotTakenForFiles) {
  copy_with_xclip({"-t", "text/uri-list"}, "https://example.invalid/page\r\n");
  EXPECT_FALSE(clipboard_->available(Fmt::CF_HDROP));
}

TEST_F(X11ClipboardSystem, CopiedItemsCanBePastedByAnotherProgram) {
  copy_with_xclip({"-t", "text/html"}, "<i>styled</i>");
  ASSERT_TRUE(saved_within_two_passes());
  const std::string rich_id = column("SELECT id FROM clipboard_items").at(0);
  copy_with_xclip({}, "plain one");
  ASSERT_TRUE(saved_within_two_passes());
  const std::string text_id = column("SELECT id FROM clipboard_items WHERE item_kind = 'text'").at(0);

  auto answer = invoke("copy_clipboard_item", {{"id", std::stoll(text_id)}});
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(xclip({"-o"}).out, "plain one");

  answer = invoke("copy_clipboard_item", {{"id", std::stoll(rich_id)}});
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(xclip({"-o", "-t", "text/html"}).out, "<i>styled</i>");
  EXPECT_EQ(xclip({"-o"}).out, "styled") << "the plain text goes with it";
  const auto targets = xclip({"-o", "-t", "TARGETS"}).out;
  EXPECT_NE(targets.find("text/html"), std::string::npos) << targets;
  EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos) << targets;
}

TEST_F(X11ClipboardSystem, ATextWithANulInsideTravelsWholeBothWays) {
  const std::string text("first\0second line", 17);
  copy_with_xclip({}, text);
  ASSERT_TRUE(saved_within_two_passes());
  // "first", NUL, "second line" in hexadecimal.
  const std::string stored_hex = "6669727374007365636F6E64206C696E65";
  EXPECT_EQ(column("SELECT hex(content) FROM clipboard_items"), std::vector<std::string>{stored_hex});
  const std::string id = column("SELECT id FROM clipboard_items").at(0);

  copy_with_xclip({}, "something else");
  ASSERT_TRUE(saved_within_two_passes());
  const auto answer = invoke("copy_clipboard_item", {{"id", std::stoll(id)}});
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(xclip({"-o"}).out, text);
}

TEST_F(X11ClipboardSystem, OurOwnWritesMoveTheSequenceAndReadBackAsWritten) {
  const auto before = clipboard_->sequence();
  ASSERT_NE(before, 0u) << "XFixes is there";
  ASSERT_TRUE(clipboard::write_clipboard_text(*clipboard_, "ours").has_value());
  test_support::eventually([&] { return clipboard_->sequence() != before; });
  EXPECT_NE(clipboard_->sequence(), before);
  EXPECT_EQ(clipboard::read_clipboard_text(*clipboard_), "ours");
}

TEST_F(X11ClipboardSystem, AWriteInProgressIsSeenByNobodyUntilItsSessionCloses) {
  copy_with_xclip({}, "before");
  {
    auto session = clipboard_->open();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(session->empty());
    ASSERT_TRUE(session->set(Fmt::CF_UNICODETEXT, core::unicode_text_block("half")));
    // A pass now must not take the plain text for the whole of a rich write.
    EXPECT_FALSE(clipboard_->available(Fmt::CF_UNICODETEXT));
    EXPECT_NE(xclip({"-o"}).out, "half");
    ASSERT_TRUE(session->set(Fmt::HTMLFormat, std::string("<b>half</b>") + '\0'));
  }
  EXPECT_TRUE(clipboard_->available(Fmt::HTMLFormat));
  EXPECT_EQ(xclip({"-o"}).out, "half");
  EXPECT_EQ(xclip({"-o", "-t", "text/html"}).out, "<b>half</b>");
}

TEST_F(X11ClipboardSystem, LargeImagesTravelInPiecesBothWays) {
  // 3840 × 2160: the bitmap is 33 MB, far beyond one X request.
  codec::ClipboardImage image{3840, 2160, std::string(std::size_t{3840} * 2160 * 4, '\0')};
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    image.rgba[i] = static_cast<char>(i / 4 % 251);
    image.rgba[i + 3] = '\xFF';
  }
  ASSERT_TRUE(clipboard::write_clipboard_image(*clipboard_, image).has_value());
  const auto bmp = xclip({"-o", "-t", "image/bmp"});
  ASSERT_EQ(bmp.exit_code, 0) << bmp.err;
  auto decoded = images::decode_bmp_rgba(bmp.out);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->pixels, image.rgba);

  const auto png = xclip({"-o", "-t", "image/png"});
  ASSERT_EQ(png.exit_code, 0);
  // Pixels of a new copy, so that only a read from xclip can give them.
  auto changed = images::decode_png_rgba(png.out);
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ(changed->pixels, image.rgba);
  changed->pixels[0] = '\x7F';
  image.rgba[0] = '\x7F';
  auto repacked = images::encode_rgba_png(changed->width, changed->height, changed->pixels);
  ASSERT_TRUE(repacked.has_value());
  copy_with_xclip({"-t", "image/png"}, *repacked);
  auto read = clipboard::read_clipboard_image(*clipboard_);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->rgba, image.rgba);
}

// --- the format mapping, no server needed ---------------------------------------

TEST(X11Formats, UriListsGiveOnlyLocalFiles) {
  using platform::local_paths_of_uri_list;
  EXPECT_EQ(local_paths_of_uri_list("# comment\r\nfile:///tmp/a%20b.txt\r\nfile://localhost/tmp/c\r\n"
                                    "file://otherhost/tmp/d\r\nhttps://x.invalid/e\r\nfile:/tmp/f\n"),
            (std::vector<std::filesystem::path>{"/tmp/a b.txt", "/tmp/c", "/tmp/f"}));
  EXPECT_TRUE(local_paths_of_uri_list("file:///tmp/bad%zz\nfile:///tmp/nul%00x").empty());
  EXPECT_EQ(platform::file_uri("/tmp/ä b#"), "file:///tmp/%C3%A4%20b%23");
}

TEST(X11Formats, ServedDataTranslatesOurBlocks) {
  using platform::served_data;
  const std::string header =
      "Version:0.9\r\nStartHTML:0000000087\r\nEndHTML:0000000103\r\nStartFragment:0\r\nEndFragment:0\r\n";
  ASSERT_EQ(header.size(), 87u);
  const std::map<Fmt, std::string> blocks = {
      {Fmt::HTMLFormat, header + "<html>doc</html>" + std::string(1, '\0')},
      {Fmt::CF_HDROP, *clipboard::file_list_block({"/tmp/a", "/tmp/b c"})},
      {Fmt::PreferredDropEffect, std::string("\x02\0\0\0", 4)},
  };
  EXPECT_EQ(served_data(blocks, "text/html"), "<html>doc</html>") << "served from StartHTML";
  EXPECT_EQ(served_data(blocks, "text/uri-list"), "file:///tmp/a\r\nfile:///tmp/b%20c\r\n");
  EXPECT_EQ(served_data(blocks, "x-special/gnome-copied-files"), "cut\nfile:///tmp/a\nfile:///tmp/b%20c");
  EXPECT_EQ(served_data(blocks, "UTF8_STRING"), std::nullopt);
  EXPECT_EQ(platform::block_from_target(Fmt::HTMLFormat, "text/html", std::string("\xFF\xFE<\0b\0>\0", 8)),
            std::string("<b>\0", 4))
      << "UTF-16 HTML with a byte-order mark";
}

}  // namespace
}  // namespace marlovent
