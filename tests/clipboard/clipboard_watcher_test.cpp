/*
 * Checks the clipboard watcher from a simulated copy to the stored row and the announced event.
 * Most tests put formats on the simulated clipboard, call run_pass themselves, and compare its
 * report with the database, the recorded events and the watcher's state. That state, the last
 * sequence and fingerprint, carries over between passes, so the order of copies within a test is
 * part of what is tested. The later tests run the real loop on a thread, where a virtual clock and
 * counts of waiters and sleepers replace timing guesses; the last uses real sleeps to check thread
 * names.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "clipboard/clipboard_formats.h"
#include "clipboard/clipboard_output.h"
#include "codec/clipboard_image.h"
#include "clipboard/clipboard_watcher.h"
#include "core/named_thread.h"
#include "history/payloads.h"
#include "history/store_fixture.h"
#include "codec/png_codec.h"
#include "platform/sim/sim_desktop.h"
#include "core/utf16.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "support/eventually.h"

namespace marlovent::clipboard {
namespace {

using core::unicode_text_block;
using platform::Fmt;
using platform::sim::SimClipboard;

// Joins a store, a simulated desktop and a watcher whose callback records what it announces.
// Passes run on the test's own thread unless a test starts the loop, so the recorded vectors can
// be read directly after pass().
class WatcherTest : public test_support::StoreTest {
 protected:
  WatcherTest()
      : watcher_(repo(), desktop_.platform(), [this](std::string_view event, const core::Json& payload) {
          // Names are recorded for every event, but payloads are kept only for save status and
          // paused source. The others are checked here, so a wrong payload fails whichever test
          // caused it: "too large" must say text, and the rest must carry null.
          events_.emplace_back(event);
          if (event == CLIPBOARD_SAVE_STATUS_EVENT.name) {
            save_statuses_.push_back(payload);
          } else if (event == CLIPBOARD_COPY_TOO_LARGE_EVENT.name) {
            EXPECT_EQ(payload, (core::Json{{"kind", "text"}}));
          } else if (event == CLIPBOARD_SOURCE_PAUSED_EVENT.name) {
            paused_.push_back(payload);
          } else {
            EXPECT_TRUE(payload.is_null());
          }
          return true;
        }) {}

  SimClipboard& clip() { return desktop_.clipboard(); }
  // No facts about the owner are given, so the source of such a copy comes from the window in
  // front, or is unknown when no window is active.
  void copy_text(std::string_view text) { clip().external_write({{Fmt::CF_UNICODETEXT, unicode_text_block(text)}}); }
  WatchPassReport pass() { return watcher_.run_pass(); }
  std::int64_t items() { return count("SELECT COUNT(*) FROM clipboard_items"); }

  platform::sim::SimDesktop desktop_;
  std::vector<std::string> events_;
  std::vector<core::Json> save_statuses_;
  std::vector<core::Json> paused_;
  // Declared after desktop_ and the vectors because members are built in this order and destroyed
  // in reverse: the constructor needs desktop_, and the callback writes to the vectors for as long
  // as the watcher exists.
  ClipboardWatcher watcher_;
};

TEST_F(WatcherTest, CopiesAAThenBThenAGiveThreeSavesAndAnEventForEach) {
  struct Step {
    const char* text;
    bool saved;
  };
  // A repeat is judged against the last copy, not against the whole history: the second A directly
  // follows the first and is dropped, while the last A follows B and is saved by renewing its row.
  const Step steps[] = {{"A", true}, {"A", false}, {"B", true}, {"A", true}};
  for (const auto& step : steps) {
    copy_text(step.text);
    const auto report = pass();
    EXPECT_FALSE(report.skipped);
    EXPECT_EQ(report.kind, "text");
    EXPECT_EQ(report.saved, step.saved) << step.text;
  }
  EXPECT_EQ(events_, (std::vector<std::string>(3, "clipboard-history-changed")));
  EXPECT_EQ(items(), 2) << "the second A refreshed the first";
}

// What the clipboard tells of a copy decides whether it is kept and whom it
// is credited to, whatever window is in front.
TEST_F(WatcherTest, TheCopysOwnerNotTheWindowInFrontDecides) {
  const auto front = desktop_.windows().add_window({.pid = 9, .class_name = "Mousepad", .title = "notes"});
  desktop_.windows().activate(front);
  desktop_.processes().set_image_path(9, "/usr/bin/mousepad");
  desktop_.processes().set_image_path(20, "/usr/bin/xclip");
  desktop_.processes().set_image_path(21, "/usr/bin/keepassxc-cli");
  desktop_.processes().set_image_path(22, "/usr/bin/bash");
  // Kin decide about password managers: 20 and 23 are both xclip, but 20 is related to 21, the
  // password manager's command line tool, and 23 to a shell. The same program is therefore kept in
  // one case and declined in the other.
  desktop_.processes().set_kin(20, {21});
  desktop_.processes().set_kin(23, {22});
  desktop_.processes().set_image_path(23, "/usr/bin/xclip");
  const auto owned_by = [](std::uint32_t pid, bool windowless) {
    platform::CopyFacts facts;
    facts.owner_tracked = true;
    facts.owner_pid = pid;
    facts.owner_windowless = windowless;
    return facts;
  };
  // The connecting process (30) is gone; one of a few helpers holds its copy.
  const auto one_of = [](std::vector<std::uint32_t> possible) {
    // The recorded owner and the possible holders are separate here, so the watcher knows a few
    // candidates but not which one made the copy. It then credits nobody, and a single candidate
    // tied to a password manager is enough to refuse the copy.
    platform::CopyFacts facts;
    facts.owner_tracked = true;
    facts.owner_pid = 30;
    facts.owner_windowless = true;
    facts.possible_owners = std::move(possible);
    return facts;
  };
  platform::CopyFacts secret;
  secret.secret = true;
  struct Case {
    const char* what;
    platform::CopyFacts facts;
    std::string text;
    std::optional<std::string> stored_source;  // none: not stored
    const char* kind;
  };
  // An empty source and no source mean different things: "" expects a row whose source key is null
  // or empty, nullopt expects no row at all. The report's kind stays "text" for a password
  // manager's copy and is "secret" only for the hinted one.
  const Case cases[] = {
      {"the window in front stands for an owner nobody can tell", {}, "untracked", "mousepad", "text"},
      {"a hint of a secret, from any program", secret, "hunter2 from anywhere", std::nullopt, "secret"},
      {"a windowless helper is labelled by its own process", owned_by(23, true), "from a script", "xclip", "text"},
      {"an owner that cannot be found is credited to nobody", owned_by(0, false), "owner unknown", "", "text"},
      {"a helper copying for a password manager", owned_by(20, true), "cli password", std::nullopt, "text"},
      {"one of a few helpers, none for a password manager", one_of({23}), "one of them", "", "text"},
      {"one of a few helpers, one for a password manager", one_of({23, 20}), "cli password again", std::nullopt,
       "text"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.what);
    // The clipboard's list of declined copies grows across the cases, so the size before the copy
    // is noted and compared with the size after the pass.
    const auto declined = clip().declined().size();
    clip().external_write({{Fmt::CF_UNICODETEXT, unicode_text_block(item.text)}}, item.facts);
    const auto sequence = clip().sequence();
    const auto report = pass();
    EXPECT_EQ(report.kind, item.kind);
    EXPECT_EQ(report.saved, item.stored_source.has_value());
    // The texts differ from case to case, so looking a row up by content finds the row of this
    // copy alone.
    const std::string quoted = "'" + item.text + "'";
    EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items WHERE content = " + quoted), item.stored_source ? 1 : 0);
    if (item.stored_source) {
      EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items WHERE content = " + quoted +
                      " AND COALESCE(source_app_key, '') = '" + *item.stored_source + "'"),
                1);
      EXPECT_EQ(clip().declined().size(), declined);
    } else {
      ASSERT_EQ(clip().declined().size(), declined + 1) << "nothing of it is kept for its program";
      EXPECT_EQ(clip().declined().back(), sequence);
    }
  }
}

TEST_F(WatcherTest, ACopyAfterASecretIsNewEvenWhenItRepeatsTheOneBefore) {
  copy_text("A");
  ASSERT_TRUE(pass().saved);
  platform::CopyFacts secret;
  secret.secret = true;
  // The text is the same "A" that was just stored. The secret pass must still break the chain of
  // repeats, or the next ordinary copy of "A" would be taken for a repeat and not saved.
  clip().external_write({{Fmt::CF_UNICODETEXT, unicode_text_block("A")}}, secret);
  EXPECT_FALSE(pass().saved);
  copy_text("A");
  EXPECT_TRUE(pass().saved);
  // Saved twice but stored once: the second save renews the row that already holds this content.
  EXPECT_EQ(items(), 1);
}

// An owner that takes the clipboard again at every read adds a few items,
// is paused once, and is stored again once it has calmed; another program
// is not held back meanwhile.
TEST_F(WatcherTest, ASourceThatCopiesFasterThanAPersonIsPausedUntilItCalms) {
  platform::CopyFacts flooder;
  flooder.owner_tracked = true;
  flooder.owner_pid = 30;
  desktop_.processes().set_image_path(30, "/usr/bin/flooder");
  platform::CopyFacts other = flooder;
  other.owner_pid = 31;
  desktop_.processes().set_image_path(31, "/usr/bin/editor");
  int saved = 0;
  // Forty copies 20 ms apart span 800 ms on the virtual clock. Each has its own text, so none is
  // dropped as a repeat, and the pause alone explains why no more than FLOOD_MAX_ITEMS are saved.
  for (int i = 0; i < 40; ++i) {
    clip().external_write({{Fmt::CF_UNICODETEXT, unicode_text_block("flood " + std::to_string(i))}}, flooder);
    saved += pass().saved ? 1 : 0;
    desktop_.clock().advance_ms(20);
  }
  EXPECT_EQ(saved, static_cast<int>(FLOOD_MAX_ITEMS));
  EXPECT_EQ(paused_, (std::vector<core::Json>{core::Json{{"source", "flooder"}}})) << "told once";
  clip().external_write({{Fmt::CF_UNICODETEXT, unicode_text_block("the user's own")}}, other);
  EXPECT_TRUE(pass().saved);
  // Still copying: still paused, however long it goes on.
  for (int i = 0; i < 10; ++i) {
    // Ten steps of half the calm time add up to five calm times, yet no gap between copies reaches
    // one. The calm is thus counted from the source's latest copy, not from the start of the
    // pause.
    desktop_.clock().advance_ms(FLOOD_CALM_MS / 2);
    clip().external_write({{Fmt::CF_UNICODETEXT, unicode_text_block("later " + std::to_string(i))}}, flooder);
    EXPECT_FALSE(pass().saved) << i;
  }
  desktop_.clock().advance_ms(FLOOD_CALM_MS);
  clip().external_write({{Fmt::CF_UNICODETEXT, unicode_text_block("calm again")}}, flooder);
  EXPECT_TRUE(pass().saved);
  EXPECT_EQ(paused_.size(), 1u);
  // The two beyond the limit are the editor's copy and the flooder's first copy after it calmed.
  EXPECT_EQ(items(), static_cast<std::int64_t>(FLOOD_MAX_ITEMS) + 2);
  // Copies of nobody known are not one source: a burst of them is kept.
  for (int i = 0; i < 20; ++i) {
    copy_text("burst " + std::to_string(i));
    EXPECT_TRUE(pass().saved) << i;
  }
}

TEST_F(WatcherTest, ContentTheStoreIgnoresIsNotAnnounced) {
  const auto window = desktop_.windows().add_window({.pid = 9, .class_name = "Vault", .title = "vault"});
  desktop_.windows().activate(window);
  desktop_.processes().set_image_path(9, "/usr/bin/keyvault");
  set_setting("app_clipboard_profiles",
              R"([{"appKey":"keyvault","appLabel":"Vault","behavior":"ignore","prioritize":false,)"
              R"("defaultFilter":"all","collectionBoardId":null}])");
  // Two ways of being ignored: blank text comes to nothing to store, and the other text comes from
  // a program whose profile says "ignore". Both still report the kind "text", so the kind alone
  // does not mean a save.
  for (const char* text : {"   ", "from the vault"}) {
    copy_text(text);
    const auto report = pass();
    EXPECT_EQ(report.kind, "text") << text;
    EXPECT_FALSE(report.saved) << text;
  }
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(items(), 0);
  EXPECT_TRUE(pass().skipped) << "an ignored copy is handled all the same";
}

TEST_F(WatcherTest, TextsTheProgramAnnouncedAreKeptOnlyWhenTheUserCopiesThemAgain) {
  // The list of announcements is shared between the program that writes and the watcher that
  // reads. This test builds its own watcher to pass it in, since watcher_ has none.
  auto own = std::make_shared<OwnClipboardWrites>();
  ClipboardWatcher watcher(repo(), desktop_.platform(), {}, own);
  struct Step {
    const char* announce;  // before the write, as the program does
    std::int64_t later_ms;
    const char* text;
    bool saved;
  };
  // Only four texts end up stored: "user text", "expansion", "missed" and "something else". In the
  // last two steps the announcement of "announced" survives a copy of another text and is used up
  // when its own text arrives.
  const Step steps[] = {
      {nullptr, 0, "user text", true},
      {"expansion", 0, "expansion", false},
      {"user text", 0, "user text", false},
      // Claimed once: the user's own copy of the same text is kept.
      {nullptr, 0, "expansion", true},
      // An announcement the watcher never met lapses.
      {"missed", OWN_WRITE_LIFETIME_MS + 1, "missed", true},
      // Another text is never claimed by an announcement.
      {"announced", 0, "something else", true},
      {nullptr, 0, "announced", false},
  };
  for (const auto& step : steps) {
    // Announcing comes before the clock moves, so later_ms is the age of the announcement when the
    // copy is met. At OWN_WRITE_LIFETIME_MS + 1 it has lapsed and "missed" is saved as the user's.
    if (step.announce != nullptr) own->announce(step.announce, desktop_.clock().mono());
    desktop_.clock().advance_ms(step.later_ms);
    copy_text(step.text);
    const auto report = watcher.run_pass();
    EXPECT_EQ(report.kind, "text") << step.text;
    EXPECT_EQ(report.saved, step.saved) << step.text;
    EXPECT_FALSE(report.retry) << step.text;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items WHERE content = 'expansion'"), 1);
  EXPECT_EQ(items(), 4);
}

TEST_F(WatcherTest, AnUnchangedSequenceSkipsWithoutOpeningTheClipboard) {
  copy_text("A");
  ASSERT_TRUE(pass().saved);
  // The count of sessions is taken after the first pass, which had to open the clipboard; an equal
  // count after the second shows that the sequence alone was asked for.
  const auto sessions = clip().sessions_opened();
  const auto report = pass();
  EXPECT_TRUE(report.skipped);
  EXPECT_EQ(clip().sessions_opened(), sessions);
  EXPECT_EQ(watcher_.state().last_fingerprint, text_fingerprint("A")) << "a skip changes nothing";
}

TEST_F(WatcherTest, ASequenceOfZeroNeverSkipsButRepeatsStillDoNotSave) {
  copy_text("A");
  // A sequence of 0 means that no number is available, so an unchanged value proves nothing and
  // the clipboard is read on each pass. The fingerprint then has to stop the second save.
  clip().set_sequence(0);
  auto first = pass();
  EXPECT_TRUE(first.saved);
  EXPECT_FALSE(first.sequence_available);
  auto second = pass();
  EXPECT_FALSE(second.skipped);
  EXPECT_EQ(second.kind, "text");
  EXPECT_FALSE(second.saved);
  EXPECT_FALSE(watcher_.state().sequence_known);
}

TEST_F(WatcherTest, AnEmptiedClipboardIsReadEveryPassAndTheSameTextSavesAgain) {
  copy_text("A");
  ASSERT_TRUE(pass().saved);
  // The empty clipboard comes between two equal copies and makes the second one new, which is why
  // two events are expected although the text is the same.
  clip().external_write({});
  EXPECT_EQ(pass().kind, "empty_or_unreadable");
  const auto again = pass();
  EXPECT_FALSE(again.skipped) << "a failed text read never marks the clipboard handled";
  EXPECT_EQ(again.kind, "empty_or_unreadable");
  copy_text("A");
  EXPECT_TRUE(pass().saved);
  EXPECT_EQ(events_.size(), 2u);
}

TEST_F(WatcherTest, AStoreFailureIsRetriedOnTheNextPassOfTheSameCopy) {
  // The trigger makes the insert fail while reads go on working. A failed save must leave neither
  // the fingerprint nor the sequence behind: with either one kept, the next pass would skip the
  // copy or drop it as a repeat, and it would be lost.
  test_support::exec_or_fail(
      db(), "CREATE TRIGGER refuse BEFORE INSERT ON clipboard_items BEGIN SELECT RAISE(ABORT, 'full'); END");
  copy_text("A");
  const auto failed = pass();
  EXPECT_EQ(failed.kind, "text");
  EXPECT_FALSE(failed.saved);
  EXPECT_EQ(watcher_.state().last_fingerprint, std::nullopt);
  EXPECT_FALSE(watcher_.state().sequence_known);
  EXPECT_TRUE(events_.empty());

  test_support::exec_or_fail(db(), "DROP TRIGGER refuse");
  const auto retried = pass();
  EXPECT_FALSE(retried.skipped);
  EXPECT_TRUE(retried.saved);
  EXPECT_EQ(items(), 1);
  EXPECT_TRUE(pass().skipped) << "handled now";
}

// SQLite's own "database or disk is full", from a store that may not grow
// past the pages it has; the real full disk is in disk_full_test.cpp.
TEST_F(WatcherTest, AStoreWithoutRoomIsToldOnceAndClearedByTheNextCopyItStores) {
  std::vector<std::optional<DiskFullNotice>> told;
  watcher_.on_disk_full([&](const std::optional<DiskFullNotice>& notice) { told.push_back(notice); });
  // Caps the database file. An empty limit means the pages it has now, so that nothing more can be
  // added; a number sets that cap instead. The repository's guard is released when the lambda
  // returns, before a pass needs the store.
  auto limit_pages = [&](std::string_view limit) {
    auto guard = repo().lock();
    ASSERT_TRUE(guard.has_value());
    auto pages = (*guard)->prepare("PRAGMA page_count");
    ASSERT_TRUE(pages.has_value());
    ASSERT_TRUE(pages->step().has_value());
    const std::string count = limit.empty() ? std::to_string(pages->column_int64(0)) : std::string(limit);
    ASSERT_TRUE((*guard)->exec("PRAGMA max_page_count = " + count).has_value());
  };
  limit_pages("");
  const auto folder = repo().database_path().parent_path();
  for (char mark : {'a', 'b'}) {
    // 40,000 characters stay below the 50,000 that may be kept, so the copy is refused for want of
    // pages and not for its length.
    copy_text(std::string(40'000, mark));
    EXPECT_FALSE(pass().saved);
    EXPECT_FALSE(pass().saved) << "the retry of the same copy";
  }
  EXPECT_EQ(items(), 0);
  ASSERT_EQ(save_statuses_.size(), 1u) << "once for two copies and their retries";
  EXPECT_EQ(save_statuses_[0], (core::Json{{"diskFull", true}, {"folder", folder.string()}, {"readOnly", nullptr}}));
  EXPECT_EQ(told, (std::vector<std::optional<DiskFullNotice>>{DiskFullNotice{folder}}));

  // No new copy is made after the limit is lifted: the pass retries what is still on the
  // clipboard. That is the text of b's, which had replaced the one of a's, so b is the only row
  // expected below.
  limit_pages("1073741823");
  EXPECT_TRUE(pass().saved);
  EXPECT_EQ(query("SELECT substr(content, 1, 1) FROM clipboard_items"), std::vector<std::string>{"b"});
  ASSERT_EQ(save_statuses_.size(), 2u);
  EXPECT_EQ(save_statuses_[1], (core::Json{{"diskFull", false}, {"folder", nullptr}, {"readOnly", nullptr}}));
  EXPECT_EQ(told.size(), 2u);
  // An empty notice is how the listener learns that the trouble is over, matching the event with
  // diskFull false.
  EXPECT_FALSE(told.back().has_value());
  copy_text("more room");
  EXPECT_TRUE(pass().saved);
  EXPECT_EQ(save_statuses_.size(), 2u) << "nothing to say while copies are stored";
}

// What cannot be kept is said once per copy and not read again; a rich copy
// whose words are too many is the same.
TEST_F(WatcherTest, ACopyTooLargeToKeepIsToldOnceAndNotReadAgain) {
  struct Case {
    const char* what;
    std::map<Fmt, std::string> formats;
  };
  // The first block goes past the read limit by 2 bytes, one UTF-16 unit, and is turned away by
  // its size in bytes. The other two are one character over the limit on kept text, the last
  // counted on the words inside the markup.
  const Case cases[] = {
      {"a text block past what any kept text needs",
       {{Fmt::CF_UNICODETEXT, std::string(CAPTURE_TEXT_READ_MAX_BYTES + 2, 'a')}}},
      {"50,001 characters", {{Fmt::CF_UNICODETEXT, unicode_text_block(std::string(50'001, 'b'))}}},
      {"rich text of 50,001 characters", {{Fmt::HTMLFormat, "<p>" + std::string(50'001, 'c') + "</p>"}}},
  };
  std::size_t told = 0;
  for (const Case& item : cases) {
    SCOPED_TRACE(item.what);
    clip().external_write(item.formats);
    const auto report = pass();
    EXPECT_EQ(report.kind, "too_large");
    EXPECT_FALSE(report.saved);
    EXPECT_FALSE(report.retry);
    // The count covers the whole test, so it must grow by exactly one per case. The pass that
    // follows is skipped and adds none, as the next case's count would show.
    EXPECT_EQ(std::count(events_.begin(), events_.end(), std::string(CLIPBOARD_COPY_TOO_LARGE_EVENT.name)), ++told);
    EXPECT_TRUE(pass().skipped);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items"), 0);
  clip().external_write({{Fmt::CF_UNICODETEXT, unicode_text_block(std::string(50'000, 'd'))}});
  EXPECT_TRUE(pass().saved) << "50,000 characters are kept";
}

// A browser's "Copy Image" puts the picture and an <img> element, no text.
TEST_F(WatcherTest, AnImageWinsOverTheHtmlABrowserPutsBesideIt) {
  // Two opaque RGBA pixels in one row, 2 x 1 x 4 = 8 bytes; the explicit length keeps the string
  // independent of what the bytes are.
  const codec::ClipboardImage image{2, 1, std::string("\x01\x02\x03\xFF\x04\x05\x06\xFF", 8)};
  const auto png = images::encode_rgba_png(image.width, image.height, image.rgba);
  ASSERT_TRUE(png.has_value());
  clip().external_write({{Fmt::PNG, *png}, {Fmt::HTMLFormat, "<img src=x>"}});
  const auto report = pass();
  EXPECT_EQ(report.kind, "image");
  EXPECT_TRUE(report.saved);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items WHERE item_kind = 'image'"), 1);
  // The fingerprint is taken from the size and the decoded pixels, not from the PNG bytes, so the
  // same picture encoded in another way counts as the same copy.
  EXPECT_EQ(watcher_.state().last_fingerprint, image_fingerprint(image));
}

// Spreadsheet cells come with a picture of themselves beside their words,
// in HTML or RTF too: the words are what is kept. A picture beside words
// its rich parts do not show (a caption, its address), or beside blank
// words, is the picture.
TEST_F(WatcherTest, AnImageBesideItsOwnCellsIsKeptAsTheCellsAndBesideOtherWordsAsTheImage) {
  // A picture of its own per case: a repeat of the last capture is not kept.
  const auto image = [](char shade) { return codec::ClipboardImage{1, 1, std::string(3, shade) + '\xFF'}; };
  const auto png = [&](char shade) {
    const codec::ClipboardImage picture = image(shade);
    return *images::encode_rgba_png(picture.width, picture.height, picture.rgba);
  };
  const auto dib = [&](char shade) { return *codec::dibv5_block(image(shade)); };
  struct Case {
    const char* what;
    std::map<Fmt, std::string> formats;
    const char* kind;
  };
  const Case cases[] = {
      {"cells with their table",
       {{Fmt::PNG, png(1)},
        {Fmt::HTMLFormat, "<table><tr><td>A</td><td>1</td></tr></table>"},
        {Fmt::CF_UNICODETEXT, unicode_text_block("A\t1\n")}},
       "rich_text"},
      {"cells as RTF",
       {{Fmt::CF_DIBV5, dib(2)},
        {Fmt::RichTextFormat, R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\trowd B\cell 2\cell\row \u12426?\cell})"},
        {Fmt::CF_UNICODETEXT, unicode_text_block("B\t2\n\u308a")}},
       "rich_text"},
      {"a bitmap beside a caption", {{Fmt::CF_DIBV5, dib(3)}, {Fmt::CF_UNICODETEXT, unicode_text_block("B")}}, "image"},
      {"a picture beside its address",
       {{Fmt::PNG, png(4)},
        {Fmt::HTMLFormat, "<img src=\"https://example.invalid/p.png\">"},
        {Fmt::CF_UNICODETEXT, unicode_text_block("https://example.invalid/p.png")}},
       "image"},
      {"blank text", {{Fmt::PNG, png(5)}, {Fmt::CF_UNICODETEXT, unicode_text_block(" \r\n")}}, "image"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.what);
    clip().external_write(item.formats);
    const auto report = pass();
    EXPECT_EQ(report.kind, item.kind);
    EXPECT_TRUE(report.saved);
  }
}

TEST_F(WatcherTest, ABitmapWithoutPngIsCapturedToo) {
  const codec::ClipboardImage image{1, 1, std::string("\x09\x08\x07\xFF", 4)};
  clip().external_write({{Fmt::CF_DIBV5, *codec::dibv5_block(image)}});
  EXPECT_EQ(pass().kind, "image");
  EXPECT_EQ(watcher_.state().last_fingerprint, image_fingerprint(image));
}

TEST_F(WatcherTest, AFileListWinsOverOtherFormats) {
  // The file history is switched on explicitly, and the path is offered as text too, so the test
  // shows the file list being chosen over a usable text.
  set_setting("file_history_enabled", "true");
  const auto file = dir_ / "report.txt";
  std::ofstream(file) << "x";
  clip().external_write(
      {{Fmt::CF_HDROP, *file_list_block({file})}, {Fmt::CF_UNICODETEXT, unicode_text_block(file.string())}});
  const auto report = pass();
  EXPECT_EQ(report.kind, "file");
  EXPECT_TRUE(report.saved);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items WHERE item_kind = 'file'"), 1);
}

TEST_F(WatcherTest, AnUnreadableFileListIsNotReadAgainUntilTheNextCopy) {
  clip().external_write({{Fmt::CF_HDROP, *file_list_block({"/x"})}});
  // The clipboard is held after the list is put there, so its presence can be seen but its content
  // not read. Unlike a failed text read, this marks the copy as handled, with a fixed fingerprint
  // in place of one made from paths.
  clip().hold_open(true);
  const auto report = pass();
  EXPECT_EQ(report.kind, "file_unreadable");
  EXPECT_FALSE(report.saved);
  EXPECT_EQ(watcher_.state().last_fingerprint, "file:unreadable");
  EXPECT_TRUE(pass().skipped);
  clip().hold_open(false);
  EXPECT_TRUE(pass().skipped) << "the same copy stays handled";
}

TEST_F(WatcherTest, RichTextIsSavedAndAFailedRichReadFallsToPlainText) {
  clip().external_write({{Fmt::HTMLFormat, "<b>bold</b>"}, {Fmt::CF_UNICODETEXT, unicode_text_block("bold")}});
  auto rich = pass();
  EXPECT_EQ(rich.kind, "rich_text");
  EXPECT_TRUE(rich.saved);

  clip().external_write({{Fmt::HTMLFormat, "<i>other</i>"}, {Fmt::CF_UNICODETEXT, unicode_text_block("other")}});
  // Just the HTML read fails; the format is still listed and the text beside it readable. The pass
  // falls back to the words instead of losing the copy.
  clip().fail_reads(Fmt::HTMLFormat);
  auto plain = pass();
  EXPECT_EQ(plain.kind, "text");
  EXPECT_TRUE(plain.saved);
  // The first copy was stored as rich text, so the single plain row is the one from the fallback.
  EXPECT_EQ(count("SELECT COUNT(*) FROM clipboard_items WHERE item_kind = 'text'"), 1);
}

TEST_F(WatcherTest, HtmlWhoseFragmentIsBlankFallsThroughToThePlainTextRead) {
  // There is no plain text beside the markup, so after the blank fragment the text read has
  // nothing to find and nothing is saved.
  clip().external_write({{Fmt::HTMLFormat, "<html><br/></html>"}});
  EXPECT_EQ(pass().kind, "empty_or_unreadable");
}

TEST_F(WatcherTest, TheSourceIsTheForegroundProcessExecutableName) {
  const auto window = desktop_.windows().add_window({.pid = 77, .class_name = "Editor", .title = "notes"});
  desktop_.windows().activate(window);
  // The key is made from the path's last part: folders and the .EXE ending go, and the rest is
  // lowered, so Code.EXE becomes "code". An ending such as .bin stays, as "soffice.bin" in the
  // next test shows.
  desktop_.processes().set_image_path(77, "C:\\Program Files\\Editor\\Code.EXE");
  copy_text("from the editor");
  ASSERT_TRUE(pass().saved);
  EXPECT_EQ(query("SELECT source_app_key FROM clipboard_items"), (std::vector<std::string>{"code"}));
}

// The label is the name the program gives itself on the desktop; the key,
// which privacy rules and profiles match, stays the process name.
TEST_F(WatcherTest, TheLabelIsTheProgramsDesktopNameAndTheKeyItsProcessName) {
  const auto writer = desktop_.windows().add_window({.pid = 78, .class_name = "libreoffice-writer", .title = "doc"});
  desktop_.processes().set_image_path(78, "/usr/lib/libreoffice/program/soffice.bin");
  desktop_.processes().set_app_name("soffice.bin", "LibreOffice Writer");
  const auto tool = desktop_.windows().add_window({.pid = 79, .class_name = "Tool", .title = "tool"});
  desktop_.processes().set_image_path(79, "/opt/tool/unlisted-tool");
  desktop_.windows().activate(writer);
  copy_text("from the word processor");
  ASSERT_TRUE(pass().saved);
  desktop_.windows().activate(tool);
  // No desktop name was set for this program, so its label falls back to the process name and
  // equals the key.
  copy_text("from a program without an entry");
  ASSERT_TRUE(pass().saved);
  EXPECT_EQ(query("SELECT source_app_key || ' / ' || source_app_label FROM clipboard_items ORDER BY id"),
            (std::vector<std::string>{"soffice.bin / LibreOffice Writer", "unlisted-tool / unlisted-tool"}));
}

// A paste from the history puts an item back on the clipboard while the
// target program is in front: that program made no copy of it.
TEST_F(WatcherTest, APasteFromTheHistoryRenewsOnlyTheCopyTimeAndACopyAgainRenewsTheSourceToo) {
  const auto browser = desktop_.windows().add_window({.pid = 81, .class_name = "Chromium", .title = "page"});
  desktop_.processes().set_image_path(81, "/usr/lib/chromium/chromium");
  const auto editor = desktop_.windows().add_window({.pid = 82, .class_name = "Mousepad", .title = "notes"});
  desktop_.processes().set_image_path(82, "/usr/bin/mousepad");
  // The "private" profile gives the browser's copies marks that the editor's lack: the label
  // Browser and a private flag of 1. A change of source would therefore show in the key, the label
  // and the flag.
  set_setting("app_clipboard_profiles",
              R"([{"appKey":"chromium","appLabel":"Browser","behavior":"private","prioritize":false,)"
              R"("defaultFilter":"all","collectionBoardId":null}])");
  const codec::ClipboardImage image{2, 1, std::string("\x01\x02\x03\xFF\x04\x05\x06\xFF", 8)};
  const auto png = images::encode_rgba_png(image.width, image.height, image.rgba);
  ASSERT_TRUE(png.has_value());
  struct Case {
    const char* kind;
    SimClipboard::Formats formats;
  };
  const Case cases[] = {
      {"text", {{Fmt::CF_UNICODETEXT, unicode_text_block("words from the page")}}},
      {"rich_text",
       {{Fmt::HTMLFormat, "<b>bold</b> from the page"},
        {Fmt::CF_UNICODETEXT, unicode_text_block("bold from the page")}}},
      {"image", {{Fmt::PNG, *png}}},
  };
  // Returns one text of the form "key / label / private / copy time", with "-" for a null key or
  // label. The time comes last so that the checks below can cut it off.
  const auto source_of = [&](std::int64_t id) {
    return query(
        "SELECT IFNULL(source_app_key, '-') || ' / ' || IFNULL(source_app_label, '-') || ' / ' || "
        "source_app_private || ' / ' || last_copied_at FROM clipboard_items WHERE id = " +
        std::to_string(id));
  };
  // The desktop and the store fixture have a clock each. Both move on by the same minute, so times
  // taken from either one stay in step and grow.
  const auto later = [&] {
    desktop_.clock().advance_ms(60'000);
    clock_.advance_ms(60'000);
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.kind);
    desktop_.windows().activate(browser);
    clip().external_write(item.formats);
    ASSERT_TRUE(pass().saved);
    // The id is read straight after the save, while this item is still the newest, and then
    // follows the same row through the paste and the second copy.
    const auto id = history::read_newest_item_id(repo());
    ASSERT_TRUE(id.has_value() && id->has_value());
    const auto copied = source_of(**id);
    ASSERT_EQ(copied.size(), 1u);

    // Something else is copied in the editor; later the item is pasted
    // there from the history.
    desktop_.windows().activate(editor);
    // Another copy has to come between, or putting the item back would be a repeat of the last
    // capture and would not be saved at all.
    copy_text(std::string("in the editor before ") + item.kind);
    ASSERT_TRUE(pass().saved);
    later();
    const auto payload = history::read_paste_payload(repo(), **id);
    ASSERT_TRUE(payload.has_value());
    // The paste uses the stored payload and the real output code, so the watcher meets the formats
    // the program itself writes rather than the original ones.
    ASSERT_TRUE(set_clipboard_payload(clip(), *payload).has_value());
    const auto pasted = pass();
    EXPECT_EQ(pasted.kind, item.kind);
    EXPECT_TRUE(pasted.saved);
    const auto after_paste = source_of(**id);
    ASSERT_EQ(after_paste.size(), 1u);
    // Cutting at the last " / " removes the time: "chromium / Browser / 1 / <time>" leaves its
    // first three parts. The editor is in front during the paste, yet the browser stays the
    // source.
    EXPECT_EQ(after_paste[0].substr(0, after_paste[0].rfind(" / ")), "chromium / Browser / 1");
    // The texts are compared as strings; with equal source parts in front, the copy time decides
    // the order.
    EXPECT_GT(after_paste[0], copied[0]) << "the copy time moves on";

    // The user copies the same content in the editor: that is its copy.
    later();
    // Again keeps the next copy from following an equal one. What differs from the paste is that
    // the original formats arrive as a program's own copy, which moves the source to the editor
    // and clears the private flag.
    copy_text("something between");
    ASSERT_TRUE(pass().saved);
    clip().external_write(item.formats);
    ASSERT_TRUE(pass().saved);
    const auto recopied = source_of(**id);
    ASSERT_EQ(recopied.size(), 1u);
    EXPECT_EQ(recopied[0].substr(0, recopied[0].rfind(" / ")), "mousepad / mousepad / 0");
  }
}

TEST(WatcherFingerprints, MatchTheIndependentlyComputedValues) {
  const core::Json golden = test_support::load_json_fixture("clipboard_fingerprints.json");
  for (const auto& row : golden["text"]) {
    EXPECT_EQ(text_fingerprint(row["text"].get<std::string>()), row["fingerprint"]);
  }
  for (const auto& row : golden["file_list"]) {
    std::vector<std::filesystem::path> paths;
    for (const auto& p : row["paths"]) paths.emplace_back(p.get<std::string>());
    EXPECT_EQ(file_list_fingerprint(paths), row["fingerprint"]) << row.dump();
  }
  for (const auto& row : golden["image"]) {
    const std::string hex = row["pixels_hex"].get<std::string>();
    std::string pixels;
    // Two hex digits make one byte, so "01FF" gives the bytes 01 and FF; the bound i + 1 leaves
    // out a single digit at the end.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      pixels.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    const codec::ClipboardImage image{row["width"].get<std::uint32_t>(), row["height"].get<std::uint32_t>(), pixels};
    EXPECT_EQ(image_fingerprint(image), row["fingerprint"]) << row.dump();
  }
  for (const auto& row : golden["rich_text"]) {
    history::RichTextClipboardContent content{row["text"].get<std::string>(), std::nullopt, std::nullopt};
    // A null in the fixture stays an absent format, which is not the same input as one that is
    // present but empty.
    if (!row["html"].is_null()) content.html = row["html"].get<std::string>();
    if (!row["rtf"].is_null()) content.rtf = row["rtf"].get<std::string>();
    EXPECT_EQ(rich_text_fingerprint(content), row["fingerprint"]) << row.dump();
  }
}

TEST_F(WatcherTest, WithoutChangeReportsTheLoopPausesEightHundredFiftyMillisecondsAfterEveryPass) {
  core::VirtualClock& clock = desktop_.clock();
  clip().report_changes(false);
  // Lets the loop pause twice. The first pause finds 2 and returns true, the second finds 1 and
  // returns false, which ends the loop. The token passed to it is empty, so nothing else would. It
  // is atomic because the loop's thread changes it.
  std::atomic<int> pauses_left{2};
  copy_text("first");
  std::thread loop([&] {
    clipboard_watcher_loop(watcher_, clip(), {}, [&](std::int64_t ms) {
      clock.sleep_ms(ms);
      return pauses_left.fetch_sub(1) > 1;
    });
  });
  // The loop must already be sleeping before the clock is moved, or the advance could pass before
  // the pause begins and the pause would then last too long.
  clock.wait_for_sleepers(1);
  // Stored on the saver thread, beside the pause.
  test_support::eventually([&] { return !(items() < 1); });
  EXPECT_EQ(items(), 1);
  copy_text("second");
  // One millisecond short of the interval the second copy must still be unread; the single step
  // after it completes the pause and lets the pass run.
  clock.advance_ms(CLIPBOARD_WATCH_INTERVAL_MS - 1);
  EXPECT_EQ(items(), 1) << "still pausing";
  clock.advance_ms(1);
  test_support::eventually([&] { return !(items() < 2); });
  EXPECT_EQ(items(), 2) << "the next pass ran once the pause was over";
  // Waits for the second pause to begin before ending it, for the same reason as above; its false
  // result is what lets join return.
  clock.wait_for_sleepers(1);
  clock.advance_ms(CLIPBOARD_WATCH_INTERVAL_MS);
  loop.join();
}

TEST_F(WatcherTest, ABurstOfCopiesIsTakenInOrderWithoutTheClockMoving) {
  core::VirtualClock& clock = desktop_.clock();
  std::stop_source running;
  std::thread loop([&] {
    clipboard_watcher_loop(watcher_, clip(), running.get_token(), [&](std::int64_t ms) {
      clock.sleep_ms(ms);
      return true;
    });
  });
  const core::Mono start = clock.mono();
  std::vector<std::string> copied;
  for (int i = 0; i < 5; ++i) {
    // The next copy is made only once the loop is waiting for a change and, from the end of the
    // last round, the previous one is stored. Copying sooner could overwrite a text before it was
    // read.
    clip().wait_for_change_waiters(1);
    copied.push_back("copy " + std::to_string(i));
    copy_text(copied.back());
    test_support::eventually([&] { return !(items() < i + 1); });
  }
  // An unmoved clock and no sleepers show that the loop was woken by the reported changes and did
  // not go through its pause.
  EXPECT_EQ(clock.mono(), start);
  EXPECT_EQ(clock.sleepers(), 0);
  EXPECT_EQ(query("SELECT content FROM clipboard_items ORDER BY id"), copied);
  clip().wait_for_change_waiters(1);
  // The pause callback here always returns true, so the stop request is the loop's only way out,
  // and it has to wake a loop that is waiting for a change.
  running.request_stop();
  loop.join();
}

TEST_F(WatcherTest, TheLoopPausesInsteadOfWaitingOnlyWhenAChangeCannotBeReportedOrAReadMustBeRetried) {
  struct Case {
    const char* name;
    std::function<void(SimClipboard&)> setup;
    bool pauses;
  };
  const auto text = [](std::string_view value) {
    return SimClipboard::Formats{{Fmt::CF_UNICODETEXT, unicode_text_block(value)}};
  };
  // What decides is whether another look could help or a change could be missed. An empty
  // clipboard or an unused format needs no retry, so the loop waits; without reports or a
  // sequence, or after a failed read, it must come back by itself.
  const Case cases[] = {
      {"a copy", [&](SimClipboard& c) { c.external_write(text("one")); }, false},
      {"an empty clipboard", [](SimClipboard& c) { c.external_write({}); }, false},
      {"only a format nobody reads",
       [](SimClipboard& c) {
         c.external_write({{Fmt::PreferredDropEffect, "x"}});
       },
       false},
      {"no change reports",
       [&](SimClipboard& c) {
         c.report_changes(false);
         c.external_write(text("two"));
       },
       true},
      {"sequence 0",
       [&](SimClipboard& c) {
         c.external_write(text("three"));
         c.set_sequence(0);
       },
       true},
      {"text held by another program",
       [&](SimClipboard& c) {
         c.external_write(text("four"));
         c.hold_open(true);
       },
       true},
      {"an image that cannot be read",
       [](SimClipboard& c) {
         c.external_write({{Fmt::PNG, "not a png"}});
       },
       true},
  };
  core::VirtualClock& clock = desktop_.clock();
  for (const auto& item : cases) {
    item.setup(clip());
    std::stop_source stop;
    std::thread loop([&] {
      clipboard_watcher_loop(watcher_, clip(), stop.get_token(), [&](std::int64_t ms) {
        clock.sleep_ms(ms);
        // Ends the loop after a single pause, so a pausing case needs no stop request, just the
        // clock moved on by one interval.
        return false;
      });
    });
    if (item.pauses) {
      clock.wait_for_sleepers(1);
      EXPECT_EQ(clip().change_waiters(), 0) << item.name;
      clock.advance_ms(CLIPBOARD_WATCH_INTERVAL_MS);
    } else {
      // A loop that chose to wait is found by its waiter; the stop request then ends the wait,
      // since no further copy will come.
      clip().wait_for_change_waiters(1);
      EXPECT_EQ(clock.sleepers(), 0) << item.name;
      stop.request_stop();
    }
    // The loop must be over before the switches are put back, or it could see the released
    // clipboard and act on it within this case.
    loop.join();
    clip().hold_open(false);
    clip().report_changes(true);
  }
}

TEST(WatcherThread, RunsPassesOnItsOwnNamedThread) {
  platform::sim::SimDesktop desktop;
  test_support::TempDir dir;
  auto opened = storage::open_clipboard_repository(dir / "marlovent.sqlite3", desktop.clock());
  ASSERT_TRUE(opened.has_value());
  storage::ClipboardRepository repository(std::move(*opened));
  desktop.clipboard().external_write({{Fmt::CF_UNICODETEXT, unicode_text_block("captured")}});

  // A promise can be fulfilled once, and a second set_value would throw. One copy is made here and
  // gives one event, so the callback runs a single time.
  auto announced = std::make_shared<std::promise<std::string>>();
  auto thread_name = announced->get_future();
  ClipboardWatcher watcher(repository, desktop.platform(), [announced](std::string_view, const core::Json&) {
    announced->set_value(core::current_thread_name());
    return true;
  });
  // Declared last so that it is destroyed first: its destructor asks for a stop and joins, while
  // the watcher, the repository and the desktop it uses still exist.
  std::jthread thread([&](std::stop_token stop) {
    run_clipboard_watcher_thread(watcher, desktop.clipboard(), stop, [stop](std::int64_t ms) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return !stop.stop_requested();
    });
  });
  // The time limit turns a missing announcement into a failed test; calling get() straight away
  // would wait without end.
  ASSERT_EQ(thread_name.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Reads run on "marlovent-clipboard-watcher"; what they read is stored,
  // and announced, on the saver thread beside it.
  EXPECT_EQ(thread_name.get(), "marlovent-clipboard-saver");
  desktop.clipboard().wait_for_change_waiters(1);  // waiting for the next copy, for good
}

}  // namespace
}  // namespace marlovent::clipboard
