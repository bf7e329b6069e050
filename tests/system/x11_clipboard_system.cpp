// The x11 clipboard against a real X server (Xvfb) and a real client
// (xclip): copies made by another program become history items through the
// watcher, and items we put back can be pasted by another program.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "clipboard/clipboard_access.h"
#include "clipboard/clipboard_formats.h"
#include "clipboard/clipboard_watcher.h"
#include "clipboard/flood_guard.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "core/clock.h"
#include "codec/png_codec.h"
#include "platform/posix/posix_processes.h"
#include "platform/sim/sim_desktop.h"
#include "core/utf16.h"
#include "platform/x11/x11_clipboard.h"
#include "platform/clip_types.h"
#include "platform/clip_text.h"
#include "setup/services.h"
#include "storage/db_test_support.h"
#include "support/call_recorder.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/eventually.h"
#include "system/x11_test_owner.h"

extern char** environ;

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
    watcher_.emplace(*services_.repository, *platform_, [this](std::string_view name, const core::Json& payload) {
      ++events_;
      std::lock_guard lock(events_mutex_);
      named_events_.emplace_back(std::string(name), payload);
      return true;
    });
  }

  std::vector<core::Json> events_named(std::string_view name) {
    std::lock_guard lock(events_mutex_);
    std::vector<core::Json> out;
    for (const auto& [event, payload] : named_events_) {
      if (event == name) out.push_back(payload);
    }
    return out;
  }

  void enable_file_history() {
    storage::Connection connection = test_support::open_raw(dir_ / "data" / shell::kDatabaseFileName);
    test_support::exec_or_fail(connection,
                               "INSERT INTO app_settings (key, value, updated_at) VALUES ('file_history_enabled', "
                               "'true', '2026-01-01T00:00:00.000Z')");
  }

  // Waits until our connection has seen a new owner since `before`.
  void wait_for_new_owner(std::uint32_t before) {
    test_support::eventually([&] { return clipboard_->sequence() != before && !clipboard_->ownerless(); });
  }

  // Lets the notices of an owner that just went away arrive and be handled
  // (the watcher offers the newest item again), so that the next change of
  // the sequence is the next owner's. A clipboard nobody has held since the
  // server started has nothing to settle: no pass skips it, each finds it
  // empty and leaves it be.
  void settle() {
    ASSERT_TRUE(test_support::eventually([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const auto pass = watcher_->run_pass();
      return pass.skipped || (pass.kind == "empty_or_unreadable" && !pass.retry && !clipboard_->ownerless());
    })) << "the clipboard never settled";
  }

  // The watcher's own thread, as the program runs it, until the test ends.
  void run_watcher_loop() {
    loop_.emplace([this](std::stop_token stop) {
      clipboard::clipboard_watcher_loop(*watcher_, *clipboard_, stop, [stop](std::int64_t ms) {
        for (std::int64_t waited = 0; waited < ms && !stop.stop_requested(); waited += 10) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return !stop.stop_requested();
      });
    });
  }
  void TearDown() override { loop_.reset(); }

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
  // Returns once our connection has seen xclip take the clipboard, so a
  // pass made afterwards reads the copy and records its sequence number.
  // The change seen may otherwise be the notice of an owner that went away
  // just before (a test's own owner leaving its scope).
  void copy_with_xclip(std::vector<std::string> args, const std::string& input) {
    const auto before = clipboard_->sequence();
    const auto result = xclip(std::move(args), input);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    wait_for_new_owner(before);
  }

  // Passes as the watcher thread makes them, until one saves. Not two at
  // most: a copy's owner that just went away is followed by our own offer of
  // the newest item, and on a loaded machine the new owner's copy can come
  // a pass after that.
  bool saved_by_a_pass() {
    bool first = true;
    return test_support::eventually([&] {
      if (!first) std::this_thread::sleep_for(std::chrono::milliseconds(clipboard::CLIPBOARD_WATCH_INTERVAL_MS));
      first = false;
      return watcher_->run_pass().saved;
    });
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
  std::atomic<int> events_ = 0;
  std::mutex events_mutex_;
  std::vector<std::pair<std::string, core::Json>> named_events_;
  int inputs_ = 0;
  std::optional<std::jthread> loop_;
};

TEST_F(X11ClipboardSystem, TextCopiedByAnotherProgramBecomesAnItem) {
  copy_with_xclip({}, "hello from xclip ✓");
  ASSERT_TRUE(saved_by_a_pass());
  EXPECT_EQ(column("SELECT item_kind || ':' || content FROM clipboard_items"),
            (std::vector<std::string>{"text:hello from xclip ✓"}));
  EXPECT_EQ(events_.load(), 1);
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
  ASSERT_TRUE(saved_by_a_pass());
  EXPECT_EQ(column("SELECT item_kind || ':' || content FROM clipboard_items"),
            (std::vector<std::string>{"rich_text:bold words"}));
}

TEST_F(X11ClipboardSystem, APngCopyBecomesAnImageItemWithItsFileAndThumbnail) {
  std::string rgba;
  for (int i = 0; i < 64 * 48; ++i) rgba += std::string{static_cast<char>(i), static_cast<char>(i / 64), 0x40, '\xFF'};
  const auto png = images::encode_rgba_png(64, 48, rgba);
  ASSERT_TRUE(png.has_value());
  copy_with_xclip({"-t", "image/png"}, *png);
  ASSERT_TRUE(saved_by_a_pass());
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
  ASSERT_TRUE(saved_by_a_pass());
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
  ASSERT_TRUE(saved_by_a_pass());
  EXPECT_EQ(column("SELECT file_path FROM clipboard_file_items ORDER BY position"),
            (std::vector<std::string>{first.string(), second.string()}));

  copy_with_xclip({}, "something else");
  ASSERT_TRUE(saved_by_a_pass());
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
  ASSERT_TRUE(saved_by_a_pass());
  const std::string rich_id = column("SELECT id FROM clipboard_items").at(0);
  copy_with_xclip({}, "plain one");
  ASSERT_TRUE(saved_by_a_pass());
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
  ASSERT_TRUE(saved_by_a_pass());
  // "first", NUL, "second line" in hexadecimal.
  const std::string stored_hex = "6669727374007365636F6E64206C696E65";
  EXPECT_EQ(column("SELECT hex(content) FROM clipboard_items"), std::vector<std::string>{stored_hex});
  const std::string id = column("SELECT id FROM clipboard_items").at(0);

  copy_with_xclip({}, "something else");
  ASSERT_TRUE(saved_by_a_pass());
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

// --- what the clipboard layer reads and keeps from real programs ---------------

// A program of the tests' own, ended with the test unless it ended before.
class Spawned {
 public:
  explicit Spawned(std::vector<std::string> args) : args_(std::move(args)) {
    std::vector<char*> argv;
    for (auto& arg : args_) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
  }
  ~Spawned() { end(); }
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;
  bool started() const { return pid_ != 0; }
  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  void end() {
    if (pid_ == 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  // Whether it ended by itself within the limit.
  bool ended_within(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ != 0 && std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pid_ == 0;
  }

 private:
  std::vector<std::string> args_;
  pid_t pid_ = 0;
};

// A paste from the history writes the item while the target is in front;
// the item still came from where it was copied. The copies are made by
// xclip processes that stay on their own connection, each standing for the
// program its process is taken for, since the owner of a copy, not the
// window in front, is its source.
TEST_F(X11ClipboardSystem, APasteFromTheHistoryKeepsTheItemsSourceAndACopyAgainRenewsIt) {
  std::list<Spawned> copiers;
  int serial = 0;
  const auto copy_as = [&](const std::string& program, std::vector<std::string> args, const std::string& input) {
    const auto file = dir_ / ("copy-" + std::to_string(++serial));
    std::ofstream(file) << input;
    const auto before = clipboard_->sequence();
    args.insert(args.begin(), {MARLOVENT_XCLIP, "-selection", "clipboard", "-quiet"});
    args.push_back(file.string());
    auto& copier = copiers.emplace_back(args);
    ASSERT_TRUE(copier.started());
    sim_.processes().set_image_path(copier.pid(), program);
    wait_for_new_owner(before);
  };
  const auto source = [&] {
    return column(
        "SELECT item_kind || ' ' || source_app_key || ' ' || source_app_label FROM clipboard_items "
        "WHERE content = 'from the page'");
  };
  const std::string browser = "/usr/lib/chromium/chromium";
  const std::string editor = "/usr/bin/mousepad";
  copy_as(browser, {"-t", "text/html"}, "<b>from the page</b>");
  ASSERT_TRUE(saved_by_a_pass());
  ASSERT_EQ(source(), (std::vector<std::string>{"rich_text chromium chromium"}));
  const std::string id = column("SELECT id FROM clipboard_items").at(0);

  // Later, in the editor, after another copy there, the item is pasted
  // from the history.
  copy_as(editor, {}, "typed in the editor");
  ASSERT_TRUE(saved_by_a_pass());
  const auto before = clipboard_->sequence();
  const auto answer = invoke("copy_clipboard_item", {{"id", std::stoll(id)}});
  ASSERT_TRUE(answer.ok) << answer.text;
  test_support::eventually([&] { return clipboard_->sequence() != before; });
  ASSERT_TRUE(saved_by_a_pass());
  EXPECT_EQ(source(), (std::vector<std::string>{"rich_text chromium chromium"}));

  // The user copies the same words in the editor: now it is the editor's.
  copy_as(editor, {}, "something between");
  ASSERT_TRUE(saved_by_a_pass());
  copy_as(editor, {"-t", "text/html"}, "<b>from the page</b>");
  ASSERT_TRUE(saved_by_a_pass());
  EXPECT_EQ(source(), (std::vector<std::string>{"rich_text mousepad mousepad"}));
}

std::string xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), MARLOVENT_XDOTOOL);
  return test_support::run_process(args).out;
}

// Focuses the newest window of a class (there is no window manager here)
// and types the keys into it.
void keys_into(const std::string& window_class, std::vector<std::string> keys) {
  std::string id = xdotool({"search", "--sync", "--onlyvisible", "--class", window_class});
  id = id.substr(0, id.find('\n'));
  std::vector<std::string> focus = {"windowfocus", "--sync", id};
  xdotool(focus);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  keys.insert(keys.begin(), "key");
  xdotool(keys);
}

using test_support::OfferedTarget;
using test_support::TestSelectionOwner;
using test_support::eventually;

// The words of a range of cells are what a person copies them for; a
// picture offered beside no words (a browser's "Copy Image", an image
// program) stays a picture.
TEST_F(X11ClipboardSystem, AnImageBesideWordsIsKeptAsTheWordsAndAnImageAloneAsAnImage) {
  const auto calc = test_support::recorded_copy("calc_cell_range");
  // A picture of its own per case: a repeat of the last capture is not kept.
  const auto png = [](char shade) {
    return *images::encode_rgba_png(2, 2, std::string(16, shade));
  };
  struct Case {
    const char* what;
    std::vector<OfferedTarget> targets;
    const char* stored;
  };
  const Case cases[] = {
      {"spreadsheet cells as recorded", calc, "rich_text:りんご\t12\nPear\t7\n"},
      {"an image program", {{"image/png", png('\x10'), ""}}, "image:"},
      {"a browser's Copy Image",
       {{"text/html", std::string("<img src=\"https://example.invalid/a.png\">"), ""}, {"image/png", png('\x20'), ""}},
       "image:"},
      {"a browser's Copy Image with the picture's address as its text",
       {{"text/html", std::string("<img src=\"https://example.invalid/b.png\">"), ""},
        {"UTF8_STRING", std::string("https://example.invalid/b.png"), ""},
        {"image/png", png('\x28'), ""}},
       "image:"},
      {"a picture beside a caption only",
       {{"UTF8_STRING", std::string("Figure 1"), ""}, {"image/png", png('\x2c'), ""}},
       "image:"},
      {"an image beside blank text",
       {{"UTF8_STRING", std::string(" \n\t"), ""}, {"image/png", png('\x30'), ""}},
       "image:"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.what);
    settle();
    column("DELETE FROM clipboard_items");
    // At a person's pace: copied faster, the test's one process would be a
    // source flooding the history, and its next copy would not be kept.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(clipboard::FLOOD_WINDOW_MS / (clipboard::FLOOD_MAX_ITEMS - 1)));
    const auto before = clipboard_->sequence();
    TestSelectionOwner owner(item.targets);
    ASSERT_TRUE(owner.owned());
    wait_for_new_owner(before);
    ASSERT_TRUE(saved_by_a_pass());
    const auto rows = column("SELECT item_kind || ':' || CASE item_kind WHEN 'image' THEN '' ELSE content END "
                             "FROM clipboard_items");
    EXPECT_EQ(rows, (std::vector<std::string>{item.stored}));
  }
}

// pcmanfm ends both lists as a C string; every file it copied is kept.
TEST_F(X11ClipboardSystem, FilesCopiedInPcmanfmAreAllKept) {
  if (!std::filesystem::exists(MARLOVENT_PCMANFM)) GTEST_SKIP() << "no pcmanfm";
  enable_file_history();
  const auto folder = dir_ / "copied files";
  std::filesystem::create_directories(folder);
  const std::vector<std::string> names = {"alpha.txt", "beta with space.txt", "gamma ä.txt"};
  for (const auto& name : names) std::ofstream(folder / name) << name;
  const auto before = clipboard_->sequence();
  Spawned manager({MARLOVENT_PCMANFM, "--no-desktop", folder.string()});
  ASSERT_TRUE(manager.started());
  // The folder is listed a moment after the window shows.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  keys_into("pcmanfm", {"ctrl+a", "ctrl+c"});
  wait_for_new_owner(before);
  ASSERT_TRUE(saved_by_a_pass());
  std::vector<std::string> expected;
  for (const auto& name : names) expected.push_back((folder / name).string());
  auto stored = column("SELECT file_path FROM clipboard_file_items");
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, expected);
}

struct BigCopy {
  const char* what;
  std::size_t bytes;
  bool incremental;
};

// What cannot be kept is not fetched: an incremental owner announces its
// size first, and nothing of it travels; the person hears of it once.
TEST_F(X11ClipboardSystem, ACopyTooLargeToKeepIsNotFetchedAndIsToldOnce) {
  const BigCopy cases[] = {
      {"5 MiB in pieces", 5u << 20, true},
      {"60,000 characters", 60'000, false},
  };
  for (const BigCopy& item : cases) {
    SCOPED_TRACE(item.what);
    settle();
    const std::size_t told_before = events_named(clipboard::CLIPBOARD_COPY_TOO_LARGE_EVENT.name).size();
    const auto before = clipboard_->sequence();
    TestSelectionOwner owner({{"UTF8_STRING", std::string(item.bytes, 'x'), ""}});
    ASSERT_TRUE(owner.owned());
    wait_for_new_owner(before);
    const auto pass = watcher_->run_pass();
    EXPECT_EQ(pass.kind, "too_large");
    EXPECT_FALSE(pass.saved);
    if (item.incremental) {
      EXPECT_EQ(owner.bytes_sent(), 0u) << "not a piece of it";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(clipboard::CLIPBOARD_WATCH_INTERVAL_MS));
    EXPECT_TRUE(watcher_->run_pass().skipped) << "the same copy is not read again";
    EXPECT_EQ(owner.asked("UTF8_STRING"), 1);
    const auto told = events_named(clipboard::CLIPBOARD_COPY_TOO_LARGE_EVENT.name);
    ASSERT_EQ(told.size(), told_before + 1);
    EXPECT_EQ(told.back(), (core::Json{{"kind", "text"}}));
  }
  // The same from a real client. The pass right after it may still meet
  // what the clipboard held before xclip took it (our own offer of the
  // newest item once the test's owner left), so passes run until the big
  // copy's own; nothing of either is kept.
  copy_with_xclip({}, std::string(5u << 20, 'y'));
  EXPECT_TRUE(test_support::eventually([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(clipboard::CLIPBOARD_WATCH_INTERVAL_MS));
    return watcher_->run_pass().kind == "too_large";
  }));
  EXPECT_EQ(column("SELECT COUNT(*) FROM clipboard_items"), (std::vector<std::string>{"0"}));
}

// A word processor renders a large document as HTML slower than the
// reader waits; its plain text comes at once. The text is what is kept, or
// told as too large, and a copy to be had in no form is told too.
TEST_F(X11ClipboardSystem, ARichPartTooSlowToReadFallsBackToTheTextAndACopyNotHadIsTold) {
  struct Case {
    const char* what;
    std::string text;
    bool text_slow;
    const char* kind;
    const char* told;  // none: nothing told
  };
  const Case cases[] = {
      {"a page of words", "the words of a long document", false, "text", nullptr},
      {"5 MiB of words in pieces", std::string(5u << 20, 'w'), false, "too_large", "text"},
      {"text as slow as its HTML", "words too slow", true, "empty_or_unreadable", "unreadable"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.what);
    settle();
    const std::size_t told_before = events_named(clipboard::CLIPBOARD_COPY_TOO_LARGE_EVENT.name).size();
    const auto before = clipboard_->sequence();
    TestSelectionOwner owner(
        {{"text/html", "<p>" + item.text.substr(0, 64) + "</p>", ""}, {"UTF8_STRING", item.text, ""}});
    ASSERT_TRUE(owner.owned());
    owner.delay_target("text/html", std::chrono::milliseconds(1500));
    if (item.text_slow) owner.delay_target("UTF8_STRING", std::chrono::milliseconds(1500));
    wait_for_new_owner(before);
    const auto pass = watcher_->run_pass();
    EXPECT_EQ(pass.kind, item.kind);
    EXPECT_EQ(owner.asked("text/html"), 1);
    EXPECT_EQ(owner.asked("UTF8_STRING"), 1);
    const auto stored = column("SELECT content FROM clipboard_items WHERE content = '" +
                               (item.text.size() < 100 ? item.text : std::string("-")) + "'");
    EXPECT_EQ(stored.size(), std::string_view(item.kind) == "text" ? 1u : 0u);
    const auto told = events_named(clipboard::CLIPBOARD_COPY_TOO_LARGE_EVENT.name);
    if (item.told == nullptr) {
      EXPECT_EQ(told.size(), told_before);
    } else {
      ASSERT_EQ(told.size(), told_before + 1);
      EXPECT_EQ(told.back(), (core::Json{{"kind", item.told}}));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(clipboard::CLIPBOARD_WATCH_INTERVAL_MS));
    EXPECT_TRUE(watcher_->run_pass().skipped) << "the same copy is not read again";
  }
}

// A program too busy to answer in time (a spreadsheet rendering a large
// range) is asked once for its copy, not once per pass.
TEST_F(X11ClipboardSystem, ASlowOwnerIsAskedForItsCopyOnce) {
  const auto before = clipboard_->sequence();
  TestSelectionOwner owner(test_support::recorded_copy("calc_cell_range"), std::chrono::milliseconds(1500));
  ASSERT_TRUE(owner.owned());
  wait_for_new_owner(before);
  for (int pass = 0; pass < 3; ++pass) {
    (void)watcher_->run_pass();
    std::this_thread::sleep_for(std::chrono::milliseconds(clipboard::CLIPBOARD_WATCH_INTERVAL_MS));
  }
  int data_requests = 0;
  for (const auto& target : test_support::recorded_copy("calc_cell_range")) data_requests += owner.asked(target.name);
  EXPECT_EQ(data_requests, 1);
}

// Older X programs offer text in the encodings of their day only.
TEST_F(X11ClipboardSystem, TextOfferedOnlyInOlderEncodingsIsKept) {
  std::string compound;
  for (const auto& target : test_support::recorded_copy("calc_cell_range")) {
    if (target.name == "COMPOUND_TEXT") compound = *target.data;
  }
  struct Case {
    const char* what;
    std::vector<OfferedTarget> targets;
    const char* stored;
  };
  const Case cases[] = {
      {"STRING, ISO 8859-1", {{"STRING", std::string("caf\xE9 cr\xE8me"), ""}}, "café crème"},
      {"COMPOUND_TEXT as a spreadsheet wrote it", {{"COMPOUND_TEXT", compound, ""}}, "りんご\t12\nPear\t7\n"},
      {"TEXT answered as compound text",
       {{"TEXT", std::string("\x1B%G\xE6\x97\xA5\xE6\x9C\xAC\x1B%@ na\xEFve"), "COMPOUND_TEXT"}},
       "日本 naïve"},
      {"a bare text/plain", {{"text/plain", std::string("plain ✓"), ""}}, "plain ✓"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.what);
    settle();
    column("DELETE FROM clipboard_items");
    // At a person's pace: copied faster, the test's one process would be a
    // source flooding the history, and its next copy would not be kept.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(clipboard::FLOOD_WINDOW_MS / (clipboard::FLOOD_MAX_ITEMS - 1)));
    const auto before = clipboard_->sequence();
    TestSelectionOwner owner(item.targets);
    ASSERT_TRUE(owner.owned());
    wait_for_new_owner(before);
    ASSERT_TRUE(saved_by_a_pass());
    EXPECT_EQ(column("SELECT content FROM clipboard_items"), (std::vector<std::string>{item.stored}));
  }
  copy_with_xclip({"-t", "STRING"}, "se\xF1or");
  ASSERT_TRUE(saved_by_a_pass());
  EXPECT_EQ(column("SELECT content FROM clipboard_items ORDER BY id DESC LIMIT 1"),
            (std::vector<std::string>{"señor"}));
}

// We are the desktop's clipboard manager: a program that quits hands its
// copy to us, and we serve it under its own targets.
TEST_F(X11ClipboardSystem, ALineCopiedInMousepadCanBePastedAfterMousepadQuits) {
  if (!std::filesystem::exists(MARLOVENT_MOUSEPAD)) GTEST_SKIP() << "no mousepad";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  EXPECT_NE(XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD_MANAGER", False)), static_cast<Window>(None));
  XCloseDisplay(display);

  const auto file = dir_ / "note.txt";
  std::ofstream(file) << "a line from mousepad";
  const auto before = clipboard_->sequence();
  Spawned editor({MARLOVENT_MOUSEPAD, "--disable-server", file.string()});
  ASSERT_TRUE(editor.started());
  keys_into("mousepad", {"ctrl+a", "ctrl+c"});
  wait_for_new_owner(before);
  ASSERT_NE(clipboard_->sequence(), before) << "mousepad copied";
  keys_into("mousepad", {"ctrl+q"});
  ASSERT_TRUE(editor.ended_within(std::chrono::seconds(20)));
  EXPECT_EQ(xclip({"-o"}).out, "a line from mousepad");
  EXPECT_EQ(xclip({"-o", "-t", "UTF8_STRING"}).out, "a line from mousepad");
}

// A program that cannot hand its copy over (xclip) dies with it: the copy
// we kept comes back.
TEST_F(X11ClipboardSystem, ACopyKeptInTheHistoryComesBackWhenItsProgramDies) {
  run_watcher_loop();
  const auto input = dir_ / "dies.txt";
  std::ofstream(input) << "outlives xclip";
  const auto before = clipboard_->sequence();
  Spawned copier({MARLOVENT_XCLIP, "-selection", "clipboard", "-quiet", input.string()});
  ASSERT_TRUE(copier.started());
  wait_for_new_owner(before);
  ASSERT_TRUE(eventually([&] { return column("SELECT content FROM clipboard_items") ==
                                      std::vector<std::string>{"outlives xclip"}; }));
  copier.end();
  EXPECT_TRUE(eventually([&] { return xclip({"-o"}).out == "outlives xclip"; }));
  EXPECT_EQ(column("SELECT COUNT(*) FROM clipboard_items"), (std::vector<std::string>{"1"}));
}

// A copy the store refused stays gone with its program.
TEST_F(X11ClipboardSystem, ACopyTheHistoryRefusedDoesNotComeBack) {
  run_watcher_loop();
  copy_with_xclip({}, "kept earlier");
  ASSERT_TRUE(eventually([&] { return column("SELECT COUNT(*) FROM clipboard_items") ==
                                      std::vector<std::string>{"1"}; }));
  const auto input = dir_ / "blank.txt";
  std::ofstream(input) << "   ";
  const auto before = clipboard_->sequence();
  Spawned copier({MARLOVENT_XCLIP, "-selection", "clipboard", "-quiet", input.string()});
  ASSERT_TRUE(copier.started());
  wait_for_new_owner(before);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto gone = clipboard_->sequence();
  copier.end();
  ASSERT_TRUE(eventually([&] { return clipboard_->sequence() != gone && clipboard_->ownerless(); }));
  // Nobody is to take the clipboard now: what is checked is that nothing
  // happens, so this one wait is a time, the watcher's passes well within.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_NE(xclip({"-o"}).out, "kept earlier");
}

// Our own copy outlives the program: at quit a keeper takes it.
TEST_F(X11ClipboardSystem, OurCopyStaysPasteableAfterWeHandItOver) {
  ASSERT_TRUE(clipboard::write_clipboard_text(*clipboard_, "ours at quit").has_value());
  clipboard_->set_keeper_program(MARLOVENT_PROGRAM);
  clipboard_->hand_over();
  EXPECT_TRUE(eventually([&] { return !clipboard_->owns(); })) << "the keeper took it";
  EXPECT_EQ(xclip({"-o"}).out, "ours at quit");
  // The keeper ends once another program copies.
  copy_with_xclip({}, "after the keeper");
  EXPECT_EQ(xclip({"-o"}).out, "after the keeper");
}

// The copy's owner as the X server knows it, named from /proc, with the
// window in front belonging to another program (a `sleep` stands in).
class X11CopyOwnerSystem : public X11ClipboardSystem {
 protected:
  void SetUp() override {
    X11ClipboardSystem::SetUp();
    if (HasFatalFailure()) return;
    owned_platform_.emplace(platform::Platform{clock_, *clipboard_, sim_.windows(), sim_.input(), sim_.hooks(),
                                               processes_, sim_.shell(), sim_.autostart(), sim_.drag(),
                                               sim_.shortcuts(), sim_.tray(), sim_.updater(), sim_.a11y(),
                                               sim_.screen(), sim_.ocr()});
    owned_watcher_.emplace(*services_.repository, *owned_platform_, nullptr);
    front_.emplace(std::vector<std::string>{"/bin/sleep", "600"});
    ASSERT_TRUE(front_->started());
    const auto window = sim_.windows().add_window({.pid = front_->pid(), .class_name = "Sleep", .title = "front"});
    sim_.windows().activate(window);
  }
  void TearDown() override {
    front_.reset();
    X11ClipboardSystem::TearDown();
  }

  // Passes of the watcher until one handles the copy made since `before`.
  clipboard::WatchPassReport pass_after(std::uint32_t before) {
    wait_for_new_owner(before);
    clipboard::WatchPassReport report;
    test_support::eventually([&] {
      report = owned_watcher_->run_pass();
      return !report.skipped && report.kind != "owner_gone" && report.kind != "empty_or_unreadable";
    });
    return report;
  }

  std::vector<std::string> stored(const std::string& content) {
    return column("SELECT COALESCE(source_app_key, '-') FROM clipboard_items WHERE content = '" + content + "'");
  }

  platform::posix::PosixProcesses processes_;
  std::optional<platform::Platform> owned_platform_;
  std::optional<clipboard::ClipboardWatcher> owned_watcher_;
  std::optional<Spawned> front_;
};

TEST_F(X11CopyOwnerSystem, ACopyIsCreditedToTheProgramThatOwnsItNotToTheWindowInFront) {
  // xclip shows no window: it is named by its own process.
  const auto before = clipboard_->sequence();
  const auto input = dir_ / "script.txt";
  std::ofstream(input) << "copied by a script";
  Spawned copier({MARLOVENT_XCLIP, "-selection", "clipboard", "-quiet", input.string()});
  ASSERT_TRUE(copier.started());
  EXPECT_TRUE(pass_after(before).saved);
  EXPECT_EQ(stored("copied by a script"), (std::vector<std::string>{"xclip"}));


  // An owner whose program cannot be named is credited to nobody.
  settle();
  const auto second = clipboard_->sequence();
  TestSelectionOwner owner({{"UTF8_STRING", std::string("nobody owns this copy"), ""}});
  ASSERT_TRUE(owner.owned());
  EXPECT_TRUE(pass_after(second).saved);
  EXPECT_EQ(stored("nobody owns this copy"), (std::vector<std::string>{"-"}));
}

// Run without -quiet, xclip puts itself in the background: the process that
// connected is gone, and the one holding its connection owns the copy. With
// another such helper in the background (one holding the primary selection;
// other tests may leave more), the copy is named only when its holder kept
// the gone process as its process group, as a job a shell started does;
// else it is nobody's.
TEST_F(X11CopyOwnerSystem, ACopyFromAHelperInTheBackgroundIsNamedOnlyWhenItsConnectionIsCertain) {
  struct Case {
    const char* what;
    bool primary_held;
    const char* runner;
    const char* source;
  };
  const Case cases[] = {
      {"beside another", true, "", "-"},
      {"beside another, leading its group", true, "/usr/bin/setsid ", "xclip"},
  };
  const auto input = dir_ / "background.txt";
  for (const Case& item : cases) {
    SCOPED_TRACE(item.what);
    if (item.primary_held) {
      const auto primary = test_support::run_process(
          {"/bin/sh", "-c", std::string("echo held | ") + MARLOVENT_XCLIP + " -selection primary"});
      ASSERT_EQ(primary.exit_code, 0) << primary.err;
      ASSERT_TRUE(eventually([&] { return test_support::run_process({MARLOVENT_XCLIP, "-o", "-selection", "primary"}).out == "held\n"; }));
    }
    settle();
    const auto before = clipboard_->sequence();
    const std::string text = std::string("in the background, ") + item.what;
    std::ofstream(input) << text;
    const auto script = test_support::run_process(
        {"/bin/sh", "-c", std::string(item.runner) + MARLOVENT_XCLIP + " -selection clipboard '" + input.string() + "'"});
    ASSERT_EQ(script.exit_code, 0) << script.err;
    EXPECT_TRUE(pass_after(before).saved);
    EXPECT_EQ(stored(text), (std::vector<std::string>{item.source}));
  }
}

// KeePassXC's own command copies through xclip, which forks away from the
// process that connected: the copy belongs to the password manager all the
// same, and is never stored.
TEST_F(X11CopyOwnerSystem, APasswordCopiedByKeepassxcCliIsNotCreditedToTheWindowInFront) {
  if (!std::filesystem::exists("/usr/bin/keepassxc-cli")) GTEST_SKIP() << "no keepassxc-cli";
  const auto database = dir_ / "vault.kdbx";
  const auto make = test_support::run_process(
      {"/bin/sh", "-c",
       "printf 'master\\nmaster\\n' | keepassxc-cli db-create -q -p '" + database.string() +
           "' && printf 'master\\nhorse-battery-9\\nhorse-battery-9\\n' | keepassxc-cli add -q -p '" +
           database.string() + "' site"});
  ASSERT_EQ(make.exit_code, 0) << make.err;
  const auto before = clipboard_->sequence();
  Spawned clip({"/bin/sh", "-c", "echo master | exec keepassxc-cli clip -q '" + database.string() + "' site 30"});
  ASSERT_TRUE(clip.started());
  EXPECT_TRUE(eventually([&] { return xclip({"-o"}).out == "horse-battery-9"; })) << "keepassxc-cli copied";
  EXPECT_FALSE(pass_after(before).saved);
  EXPECT_EQ(column("SELECT COUNT(*) FROM clipboard_items"), (std::vector<std::string>{"0"}));
}

// A copy its owner marks as a secret is never read for the history, and a
// program that quits with it cannot leave it with us; the same copy
// without the mark is kept both ways.
TEST_F(X11ClipboardSystem, ACopyMarkedAsASecretIsNeitherStoredNorKeptWhenItsProgramQuits) {
  struct Case {
    const char* what;
    std::vector<test_support::OfferedTarget> targets;
    bool kept;
  };
  const Case cases[] = {
      {"marked", {{"UTF8_STRING", std::string("hunter2-secret"), ""}, {"x-kde-passwordManagerHint", std::string("secret"), ""}}, false},
      {"unmarked", {{"UTF8_STRING", std::string("a plain line"), ""}}, true},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.what);
    settle();
    const auto before = clipboard_->sequence();
    const std::string text = *item.targets.front().data;
    {
      TestSelectionOwner owner(item.targets);
      ASSERT_TRUE(owner.owned());
      wait_for_new_owner(before);
      clipboard::WatchPassReport report;
      ASSERT_TRUE(eventually([&] {
        report = watcher_->run_pass();
        return !report.skipped;
      }));
      EXPECT_EQ(report.saved, item.kept);
      EXPECT_EQ(report.kind, item.kept ? "text" : "secret");
      if (!item.kept) {
        EXPECT_EQ(owner.asked("UTF8_STRING"), 0) << "a secret's data is never asked for";
      }
      EXPECT_EQ(owner.ask_manager_to_keep(std::chrono::seconds(20)), item.kept);
    }
    EXPECT_EQ(column("SELECT COUNT(*) FROM clipboard_items WHERE content = '" + text + "'"),
              (std::vector<std::string>{item.kept ? "1" : "0"}));
    EXPECT_EQ(xclip({"-o"}).out == text, item.kept);
  }
}

// An excluded program's copy is refused; when the program quits and asks
// us to keep it, we do not, and nothing of it reaches a later start.
TEST_F(X11CopyOwnerSystem, ACopyTheHistoryRefusedIsNotKeptForTheNextStart) {
  if (!std::filesystem::exists(MARLOVENT_MOUSEPAD)) GTEST_SKIP() << "no mousepad";
  column("INSERT INTO app_settings (key, value, updated_at) VALUES ('privacy_excluded_source_apps', "
         "'[\"mousepad\"]', '2026-01-01T00:00:00.000Z')");
  const auto file = dir_ / "note.txt";
  std::ofstream(file) << "a line the user excluded";
  const auto before = clipboard_->sequence();
  Spawned editor({MARLOVENT_MOUSEPAD, "--disable-server", file.string()});
  ASSERT_TRUE(editor.started());
  keys_into("mousepad", {"ctrl+a", "ctrl+c"});
  const auto report = pass_after(before);
  EXPECT_EQ(report.kind, "text");
  EXPECT_FALSE(report.saved);
  keys_into("mousepad", {"ctrl+q"});
  ASSERT_TRUE(editor.ended_within(std::chrono::seconds(20)));
  EXPECT_NE(xclip({"-o"}).out, "a line the user excluded");
  // Our own quit hands over only what we serve.
  clipboard_->set_keeper_program(MARLOVENT_PROGRAM);
  clipboard_->hand_over();
  EXPECT_NE(xclip({"-o"}).out, "a line the user excluded");
  for (int i = 0; i < 3; ++i) (void)owned_watcher_->run_pass();
  EXPECT_EQ(column("SELECT COUNT(*) FROM clipboard_items"), (std::vector<std::string>{"0"}));
}

// --- the format mapping, no server needed ---------------------------------------

TEST(X11Formats, ThePasswordManagersHintMarksASecretUnlessItSaysOtherwise) {
  using platform::Block;
  using platform::ClipError;
  const std::pair<Block, bool> cases[] = {
      {Block(std::optional<std::string>("secret")), true},
      {Block(std::optional<std::string>(std::string("secret\n\0", 8))), true},
      {Block(std::optional<std::string>("")), true},
      {Block(std::nullopt), true},
      {Block(std::unexpected(ClipError::TimedOut)), true},
      {Block(std::optional<std::string>("accept")), false},
      {Block(std::optional<std::string>("secrets")), false},
  };
  for (const auto& [value, secret] : cases) EXPECT_EQ(platform::hint_marks_secret(value), secret);
}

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

namespace marlovent {
namespace {

TEST(X11Formats, RecordedFileManagerListsGiveEveryFile) {
  const std::vector<std::filesystem::path> expected = {"/tmp/h1-rec/files/alpha.txt",
                                                       "/tmp/h1-rec/files/beta with space.txt",
                                                       "/tmp/h1-rec/files/gamma ä.txt"};
  for (const char* manager : {"pcmanfm_three_files", "thunar_three_files", "nautilus_three_files"}) {
    for (const auto& target : test_support::recorded_copy(manager)) {
      if (target.name != "text/uri-list" && target.name != "x-special/gnome-copied-files") continue;
      SCOPED_TRACE(std::string(manager) + " " + target.name);
      ASSERT_TRUE(target.data.has_value());
      const auto block = platform::block_from_target(Fmt::CF_HDROP, target.name, *target.data);
      ASSERT_TRUE(block.has_value());
      EXPECT_EQ(clipboard::parse_file_list_block(*block), expected);
    }
  }
  using platform::local_paths_of_uri_list;
  EXPECT_EQ(local_paths_of_uri_list(std::string("file:///a\r\nfile:///b\0", 21)),
            (std::vector<std::filesystem::path>{"/a", "/b"}));
  EXPECT_EQ(local_paths_of_uri_list(std::string("file:///a\0file:///junk", 22)),
            (std::vector<std::filesystem::path>{"/a"}))
      << "nothing after the end of the string";
}

TEST(X11Formats, CompoundTextDecodesItsStandardSets) {
  using platform::compound_text_to_utf8;
  struct Case {
    const char* what;
    std::string bytes;
    const char* text;
  };
  const Case cases[] = {
      {"ISO 8859-1 from the start", "caf\xE9\tna\xEFve\n", "café\tnaïve\n"},
      {"ISO 8859-2 right half", "\x1B-B\xB1\xE6", "ąć"},
      {"ISO 8859-5 right half", "\x1B-L\xB0\xD1", "Аб"},
      {"JIS X 0208 into GL, back to ASCII", "\x1B$(B$j$s$4\x1B(B\t12", "りんご\t12"},
      {"JIS X 0208 into GR", "\x1B$)B\xC6\xFC\xCB\xDC", "日本"},
      {"JIS X 0201 katakana", "\x1B)I\xB1\xB2", "ｱｲ"},
      {"GB 2312", "\x1B$)A\xD6\xD0\xCE\xC4", "中文"},
      {"KS C 5601", "\x1B$)C\xC7\xD1\xB1\xDB", "한글"},
      {"a UTF-8 segment", "a\x1B%G\xE2\x9C\x93\x1B%@b", "a✓b"},
      {"direction controls dropped", "\x9B" "1]abc\x9B]", "abc"},
      {"a named private segment skipped", std::string("x\x1B%/1\x80\x85zz\x02..y", 13), "xy"},
      {"a set we do not know", "\x1B$(Z!!\x1B(Ba", "\xEF\xBF\xBD" "a"},
      {"a double-byte character cut short", "\x1B$(B$", "\xEF\xBF\xBD"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.what);
    EXPECT_EQ(compound_text_to_utf8(item.bytes), item.text);
  }
  using platform::text_of_target;
  EXPECT_EQ(text_of_target("STRING", "\xA9 caf\xE9"), "© café");
  EXPECT_EQ(text_of_target("text/plain", "na\xEFve"), "naïve") << "not UTF-8, so ISO 8859-1";
  EXPECT_EQ(text_of_target("text/plain", "naïve"), "naïve");
  EXPECT_EQ(text_of_target("text/plain;charset=UTF-8", "caf\xE9"), "caf\xEF\xBF\xBD");
}

}  // namespace
}  // namespace marlovent
