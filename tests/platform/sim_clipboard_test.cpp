/*
 * Pins down the rules of the simulated clipboard: who may hold a session, when the sequence number
 * moves, and how reads and writes fail. A writer opens a session, empties the clipboard, sets
 * formats and closes by destroying the handle, and the tests use inner scopes to place that close
 * exactly. Other programs are played by calls on the clipboard object itself, which replace the
 * content, hold it open or take a snapshot for pasting. Failure switches such as a refused format
 * or a limited number of sets are turned on before the session they affect.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/sim_clipboard.h"

namespace marlovent::platform::sim {
namespace {

using Formats = SimClipboard::Formats;

// Emptying and three sets inside one session add up to a single step of the number. A session that
// just reads adds none, and an external write adds one.
TEST(SimClipboard, SequenceMovesOncePerSessionThatChangedTheContent) {
  SimClipboard clip;
  const std::uint32_t start = clip.sequence();

  {
    auto h = clip.open();
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(h->empty());
    ASSERT_TRUE(h->set(Fmt::CF_UNICODETEXT, "a"));
    ASSERT_TRUE(h->set(Fmt::HTMLFormat, "b"));
    ASSERT_TRUE(h->set(Fmt::RichTextFormat, "c"));
    EXPECT_EQ(clip.sequence(), start) << "the number moves when the session closes";
  }
  EXPECT_EQ(clip.sequence(), start + 1);

  {
    auto h = clip.open();
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->read(Fmt::CF_UNICODETEXT, 100).has_value());
  }
  EXPECT_EQ(clip.sequence(), start + 1) << "reading is not a change";

  clip.external_write({{Fmt::PNG, "png"}});
  EXPECT_EQ(clip.sequence(), start + 2);
  EXPECT_EQ(clip.contents(), (Formats{{Fmt::PNG, "png"}})) << "another program's copy replaces every format";
}

TEST(SimClipboard, SequenceSkipsZeroWhenItWraps) {
  SimClipboard clip;
  // One step from the largest 32-bit value would give 0, so the next number is 1.
  clip.set_sequence(0xFFFFFFFFu);
  clip.external_write({{Fmt::CF_UNICODETEXT, "x"}});
  EXPECT_EQ(clip.sequence(), 1u);
}

// One read to try: a block of size bytes read with the limit cap. present tells whether the data
// should come back; when it is false, a size of 0 means absent and a larger size means refused.
struct CapCase {
  std::size_t size;
  std::size_t cap;
  bool present;
  // GoogleTest finds this through argument-dependent lookup and uses it to describe the parameter
  // in its output.
  friend void PrintTo(const CapCase& c, std::ostream* os) {
    *os << c.size << " bytes, cap " << c.cap << (c.present ? ", present" : ", absent");
  }
};

class SimClipboardCap : public testing::TestWithParam<CapCase> {};

// An empty block is absent; one whose size − 1 exceeds the cap is refused
// as too large, so a reader can tell it from a format that is not there.
TEST_P(SimClipboardCap, BlockIsTooLargeWhenSizeMinusOneExceedsCap) {
  const CapCase c = GetParam();
  SimClipboard clip;
  clip.external_write({{Fmt::HTMLFormat, std::string(c.size, 'h')}});
  auto h = clip.open();
  ASSERT_NE(h, nullptr);
  const Block block = h->read(Fmt::HTMLFormat, c.cap);
  if (c.present) {
    // Block has two layers: the outer one holds a ClipError on failure, the inner one is empty
    // when the format is absent. Both must be filled before the data is read.
    ASSERT_TRUE(block.has_value() && block->has_value());
    EXPECT_EQ((*block)->size(), c.size) << "a block is never cut";
  } else if (c.size == 0) {
    EXPECT_EQ(block, Block(std::nullopt));
  } else {
    EXPECT_EQ(block, Block(std::unexpected(ClipError::TooLarge)));
  }
}

// The pairs sit on either side of the limit. 2'097'153 − 1 equals the cap of 2'097'152 and is read
// whole, while one byte more is refused. With cap 0, a single byte still passes and two do not.
INSTANTIATE_TEST_SUITE_P(Sizes, SimClipboardCap,
                         testing::Values(CapCase{2'097'153, 2'097'152, true}, CapCase{2'097'154, 2'097'152, false},
                                         CapCase{100'003, 100'002, true}, CapCase{100'004, 100'002, false},
                                         CapCase{1, 0, true}, CapCase{2, 0, false}, CapCase{0, 10, false}));

TEST(SimClipboard, MissingFormatIsAbsentAndUnreadableFormatIsFailure) {
  SimClipboard clip;
  clip.external_write({{Fmt::CF_HDROP, "list"}});
  // Affects reading alone: the format stays announced, so a reader gets Unreadable here and an
  // empty result for a format that was not put there.
  clip.fail_reads(Fmt::CF_HDROP);
  EXPECT_TRUE(clip.available(Fmt::CF_HDROP)) << "still announced";
  auto h = clip.open();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->read(Fmt::CF_HDROP, 1000), Block(std::unexpected(ClipError::Unreadable)));
  EXPECT_EQ(h->read(Fmt::PNG, 1000), Block(std::nullopt));
}

// A session lasts as long as its handle, so leaving the scope frees the clipboard.
TEST(SimClipboard, OnlyOneSessionAtATimeAndHeldOpenRefusesEveryone) {
  SimClipboard clip;
  {
    auto first = clip.open();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(clip.is_open());
    EXPECT_EQ(clip.open(), nullptr) << "a second session while one is open";
    EXPECT_FALSE(clip.snapshot_for_paste().has_value()) << "a pasting program cannot open it either";
  }
  EXPECT_FALSE(clip.is_open());
  // The handle is a temporary that dies with this statement, so this session is closed again
  // before the next step.
  EXPECT_NE(clip.open(), nullptr);

  // Plays another program that keeps the clipboard open: no session of ours exists, yet opening
  // and pasting are both refused until it lets go.
  clip.hold_open(true);
  EXPECT_EQ(clip.open(), nullptr);
  EXPECT_FALSE(clip.snapshot_for_paste().has_value());
  clip.hold_open(false);
  EXPECT_NE(clip.open(), nullptr);
}

TEST(SimClipboard, FailureAfterNSetsKeepsTheFormatsSetBefore) {
  SimClipboard clip;
  clip.external_write({{Fmt::PNG, "old image"}});
  const std::uint32_t before = clip.sequence();
  // Two sets succeed and the third fails. Formats written before the failure stay, and the old
  // image is gone because emptying came first.
  clip.fail_after_sets(2);
  {
    auto h = clip.open();
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(h->empty());
    EXPECT_TRUE(h->set(Fmt::CF_UNICODETEXT, "text"));
    EXPECT_TRUE(h->set(Fmt::HTMLFormat, "html"));
    EXPECT_FALSE(h->set(Fmt::RichTextFormat, "rtf"));
  }
  EXPECT_EQ(clip.contents(), (Formats{{Fmt::CF_UNICODETEXT, "text"}, {Fmt::HTMLFormat, "html"}}));
  EXPECT_FALSE(clip.available(Fmt::PNG)) << "emptying removed the previous owner's data";
  EXPECT_EQ(clip.sequence(), before + 1) << "a part-written clipboard is still a change";

  // The budget is per session.
  {
    // The limit of 2 is still in force. Both sets pass because counting starts afresh in each
    // session.
    auto h = clip.open();
    ASSERT_TRUE(h->empty());
    EXPECT_TRUE(h->set(Fmt::PNG, "a"));
    EXPECT_TRUE(h->set(Fmt::CF_DIBV5, "b"));
  }
  EXPECT_EQ(clip.contents(), (Formats{{Fmt::PNG, "a"}, {Fmt::CF_DIBV5, "b"}}));
}

TEST(SimClipboard, RefusedFormatFailsAloneAndOthersStillWrite) {
  SimClipboard clip;
  // Unlike a used-up budget, this refusal is tied to one format, so the set that follows it in the
  // same session succeeds.
  clip.refuse_format(Fmt::HTMLFormat);
  {
    auto h = clip.open();
    ASSERT_TRUE(h->empty());
    EXPECT_TRUE(h->set(Fmt::CF_UNICODETEXT, "t"));
    EXPECT_FALSE(h->set(Fmt::HTMLFormat, "h"));
    EXPECT_TRUE(h->set(Fmt::RichTextFormat, "r"));
  }
  EXPECT_EQ(clip.contents(), (Formats{{Fmt::CF_UNICODETEXT, "t"}, {Fmt::RichTextFormat, "r"}}));
}

// Neither session gets past the emptying step, the first by skipping it and the second by being
// refused. The other program's data and the sequence number therefore stay as they were.
TEST(SimClipboard, SetBeforeEmptyAndRefusedEmptyChangeNothing) {
  SimClipboard clip;
  clip.external_write({{Fmt::HTMLFormat, "theirs"}});
  const std::uint32_t before = clip.sequence();
  {
    auto h = clip.open();
    EXPECT_FALSE(h->set(Fmt::CF_UNICODETEXT, "ours")) << "a write must empty first";
  }
  clip.refuse_empty(true);
  {
    auto h = clip.open();
    EXPECT_FALSE(h->empty());
    EXPECT_FALSE(h->set(Fmt::CF_UNICODETEXT, "ours"));
  }
  EXPECT_EQ(clip.contents(), (Formats{{Fmt::HTMLFormat, "theirs"}}));
  EXPECT_EQ(clip.sequence(), before);
}

// Four threads compete for the single session. Each writes its own text and reads it back in the
// same session, so a different text would show that two sessions overlapped.
TEST(SimClipboard, ConcurrentWritersNeverShareASessionNorLoseACount) {
  SimClipboard clip;
  const std::uint32_t start = clip.sequence();
  constexpr int kThreads = 4;
  constexpr int kWrites = 200;
  std::atomic<int> overlaps{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // The counter is advanced at the end of the body rather than here, so a refused open retries
      // the same write and each thread completes exactly 200.
      for (int i = 0; i < kWrites;) {
        // The handle lives until the end of the iteration and so covers the emptying, the set and
        // the read. Closing it sooner would let another thread write in between.
        auto h = clip.open();
        if (!h) {
          std::this_thread::yield();
          continue;
        }
        const std::string mine = std::to_string(t) + ":" + std::to_string(i);
        if (!h->empty() || !h->set(Fmt::CF_UNICODETEXT, mine)) overlaps.fetch_add(1);
        const Block back = h->read(Fmt::CF_UNICODETEXT, 100);
        // Checks the error layer, then the optional, then the text; the order matters because each
        // dereference needs the check before it.
        if (!back || !*back || **back != mine) overlaps.fetch_add(1);
        ++i;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(overlaps.load(), 0);
  // 4 threads times 200 writes give 800 steps. Refused opens appear in neither this number nor the
  // count of sessions.
  EXPECT_EQ(clip.sequence(), start + kThreads * kWrites);
  EXPECT_EQ(clip.sessions_opened(), std::size_t{kThreads * kWrites});
}

}  // namespace
}  // namespace marlovent::platform::sim
