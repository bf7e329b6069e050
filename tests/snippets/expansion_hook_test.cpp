// What the hook asks of the backends: a backend that grabs keys ahead of
// time is told the chords the hook would swallow under the candidate flags,
// and only when they change; a key whose repeats the backend could not see
// starts the typed text over.
#include <gtest/gtest.h>

#include <vector>

#include "snippets/expansion_hook.h"

namespace marlovent::snippets {
namespace {

using platform::Chord;
using platform::Mods;

std::vector<Chord> alone_and_shifted(std::initializer_list<platform::Vk> keys) {
  std::vector<Chord> out;
  for (const auto key : keys) {
    out.push_back(Chord{key, Mods{}});
    out.push_back(Chord{key, Mods{.shift = true}});
  }
  return out;
}

void set(SwallowFlags& flags, bool visible, bool enter, bool tab) {
  flags.candidates_visible.store(visible);
  flags.enter_confirms.store(enter);
  flags.tab_confirms.store(tab);
}

TEST(SwallowedChords, FollowTheFlagsAsTheHookDecides) {
  using namespace platform;
  struct Case {
    const char* name;
    bool visible, enter, tab;
    std::vector<Chord> chords;
  } cases[] = {
      {"no list", false, true, true, {}},
      {"a list without confirm keys", true, false, false, alone_and_shifted({VK_ESCAPE, VK_UP, VK_DOWN})},
      {"enter confirms", true, true, false, alone_and_shifted({VK_RETURN, VK_ESCAPE, VK_UP, VK_DOWN})},
      {"both confirm", true, true, true, alone_and_shifted({VK_TAB, VK_RETURN, VK_ESCAPE, VK_UP, VK_DOWN})},
  };
  for (const auto& c : cases) {
    SwallowFlags flags;
    set(flags, c.visible, c.enter, c.tab);
    const auto chords = swallowed_chords(flags);
    EXPECT_EQ(chords, c.chords) << c.name;
    // Each chord named is one the hook swallows, and a chord with Ctrl,
    // Alt or Win never is.
    for (const auto& chord : chords) {
      EXPECT_TRUE(should_swallow(KeyEvent{.vk = chord.key, .held = chord.mods}, flags)) << c.name;
      for (const Mods held : {Mods{.ctrl = true}, Mods{.alt = true}, Mods{.win = true}}) {
        EXPECT_FALSE(should_swallow(KeyEvent{.vk = chord.key, .held = held}, flags)) << c.name;
      }
    }
  }
}

TEST(SwallowedChords, TheFollowerHearsTheCurrentChordsOnAttachAndThenEachChange) {
  SwallowFlags flags;
  set(flags, true, false, false);
  std::vector<std::vector<Chord>> heard;
  flags.attach([&](std::vector<Chord> chords) { heard.push_back(std::move(chords)); });
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].size(), 6u);

  flags.changed();  // nothing changed
  set(flags, true, true, false);
  flags.changed();
  flags.clear();
  flags.changed();
  flags.changed();
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[1].size(), 8u);
  EXPECT_TRUE(heard[2].empty());

  flags.attach({});
  set(flags, true, true, true);
  flags.changed();
  EXPECT_EQ(heard.size(), 3u);
}

TEST(TextExpansionHookKeys, AKeyWithUnseenRepeatsStartsTheTypedTextOver) {
  using namespace platform;
  const KeyEvent held{.vk = VK_BACK, .autorepeat = true, .repeats_unseen = true};
  EXPECT_TRUE(std::holds_alternative<KeyReset>(*translate_key(held)));
  const KeyEvent seen{.vk = VK_BACK, .autorepeat = true};
  EXPECT_TRUE(std::holds_alternative<KeyBackspace>(*translate_key(seen)));
}

}  // namespace
}  // namespace marlovent::snippets
