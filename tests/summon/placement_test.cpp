// Where the main window opens: clamping into the work area, the three open
// position modes and their fall-backs.
#include <optional>
#include <utility>

#include "settings/choice_settings.h"
#include "settings/number_settings.h"
#include "summon/placement.h"
#include "summon/window_states.h"
#include "summon_fixture.h"

namespace marlovent::summon {
namespace {

TEST(Placement, ClampKeepsTheWindowInsideTheWorkArea) {
  struct Case {
    std::int64_t c, e, a, A, expected;
  };
  const std::vector<Case> cases{
      {100, 400, 0, 1000, 100},     // fits where it is
      {-5, 400, 0, 1000, 0},        // left of the area
      {700, 400, 0, 1000, 600},     // its far edge touches the area's
      {50, 1200, 0, 1000, 0},       // larger than the area: its start
      {2000, 400, 1920, 1280, 2000},  // a second monitor
      {1900, 400, 1920, 1280, 1920},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clamp_into_work_area(c.c, c.e, c.a, c.A), c.expected) << c.c << " " << c.e;
  }
}

TEST(Placement, CursorCoordinatesRoundHalvesAwayFromZeroAndSaturate) {
  EXPECT_EQ(round_cursor_coordinate(10.5), 11);
  EXPECT_EQ(round_cursor_coordinate(-10.5), -11);
  EXPECT_EQ(round_cursor_coordinate(10.49), 10);
  EXPECT_EQ(round_cursor_coordinate(std::nan("")), 0);
  EXPECT_EQ(round_cursor_coordinate(1e12), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(round_cursor_coordinate(-1e12), std::numeric_limits<std::int32_t>::min());
}

class PlacementTest : public testing::SummonFixture {
 protected:
  std::shared_ptr<host::Window> main() { return host.window(host::kMainLabel); }
  void mode(const char* word) { ASSERT_TRUE(settings::store_open_position_mode(*services->settings, word)); }
};

TEST_F(PlacementTest, NextToTheCursorStopsAtTheWorkAreasRightEdge) {
  mode("cursor");
  sim.windows().set_cursor(platform::PointF{1915, 100});
  position_main_window(*shell, *main());
  // 440 wide: x = 1920 - 440, not 12 right of the cursor.
  EXPECT_EQ(record().rect.left, 1480);
  EXPECT_EQ(record().rect.top, 112);
}

TEST_F(PlacementTest, CentredTruncatesTheOddPixelToTheRight) {
  mode("center");
  place_main({0, 0, 441, 601});
  sim.windows().set_cursor(platform::PointF{10, 10});
  position_main_window(*shell, *main());
  EXPECT_EQ(record().rect.left, (1920 - 441) / 2);
  EXPECT_EQ(record().rect.top, (1040 - 601) / 2);
}

TEST_F(PlacementTest, TheLastPlaceIsClampedOnItsMonitorOrOnTheCurrentOne) {
  mode("last");
  ASSERT_TRUE(settings::store_window_position(*services->settings, 1800, 900));
  position_main_window(*shell, *main());
  EXPECT_EQ(record().rect.left, 1920 - 440);
  EXPECT_EQ(record().rect.top, 1040 - 600);

  // A saved place on a monitor that is gone: the window's current monitor.
  ASSERT_TRUE(settings::store_window_position(*services->settings, 5000, -4000));
  position_main_window(*shell, *main());
  EXPECT_EQ(record().rect.left, 1920 - 440);
  EXPECT_EQ(record().rect.top, 0);
}

TEST_F(PlacementTest, NoSavedPlaceAndAnUnknownModeLeaveTheWindowWhereItIs) {
  place_main({30, 40, 470, 640});
  mode("somewhere");  // read as "last"
  position_main_window(*shell, *main());
  EXPECT_EQ(record().rect.left, 30);
  EXPECT_EQ(record().rect.top, 40);

  mode("cursor");
  sim.windows().set_cursor(std::nullopt);
  position_main_window(*shell, *main());
  EXPECT_EQ(record().rect.left, 30);
}

TEST_F(PlacementTest, TheMainViewComesBackAtItsSavedSizeOrItsOwnAfterQuickPaste) {
  struct Case {
    std::optional<std::pair<std::int32_t, std::int32_t>> saved;
    std::int32_t width, height;
  };
  for (const Case& c : std::vector<Case>{{std::nullopt, 440, 600}, {std::pair{700, 900}, 700, 900}}) {
    if (c.saved) {
      ASSERT_TRUE(settings::store_window_size(*services->settings, c.saved->first, c.saved->second));
    }
    place_main({30, 40, 30 + 360, 40 + 420});  // as quick paste left it
    apply_saved_window_size(*shell, *main());
    EXPECT_EQ(record().rect.width(), c.width);
    EXPECT_EQ(record().rect.height(), c.height);
  }
}


// The page reports the window's place before every hide, as it does when
// marlovent-surface-will-hide reaches it.
class QuickPastePlaceTest : public PlacementTest {
 protected:
  void hide_and_report() {
    ASSERT_TRUE(hide_all_windows(*shell));
    ASSERT_TRUE(save_main_view_position(shell.get(), *services->settings, record().rect.left, record().rect.top));
  }
  void quick_paste_at_the_bottom_right() {
    sim.windows().set_cursor(platform::PointF{1900, 1030});
    ASSERT_TRUE(show_quick_paste_no_activate(*shell, platform::kNoWnd));
    ASSERT_EQ(record().rect.left, 1920 - 360);  // beside the cursor, over the panel
  }
  std::pair<std::int32_t, std::int32_t> stored() {
    const auto position = settings::load_window_position(*services->settings).value();
    return position ? std::pair{position->x, position->y} : std::pair{-1, -1};
  }
  // Nothing saved, one quick paste, then the launch shortcut: where the
  // main view comes back.
  std::pair<std::int32_t, std::int32_t> after_one_quick_paste() {
    mode("last");
    quick_paste_at_the_bottom_right();
    hide_and_report();
    EXPECT_TRUE(show_shortcut_no_activate(*shell, platform::kNoWnd));
    return {record().rect.left, record().rect.top};
  }
};

TEST_F(QuickPastePlaceTest, TheMainViewKeepsItsOwnLastPlaceThroughQuickPaste) {
  mode("last");
  ASSERT_TRUE(settings::store_window_position(*services->settings, 100, 200));
  ASSERT_TRUE(show_shortcut_no_activate(*shell, platform::kNoWnd));
  hide_and_report();
  // Twice: the second one remembers the main view's place, not the first's.
  for (int i = 0; i < 2; ++i) {
    quick_paste_at_the_bottom_right();
    hide_and_report();
  }
  EXPECT_EQ(stored(), (std::pair{100, 200}));
  using Show = host::Status (*)(Shell&);
  for (Show show : {Show{[](Shell& s) { return show_shortcut_no_activate(s, platform::kNoWnd); }},
                    Show{&show_main_window_interactive}}) {
    ASSERT_TRUE(show(*shell));
    EXPECT_EQ(record().rect.left, 100);
    EXPECT_EQ(record().rect.top, 200);
    hide_and_report();
  }
  // Moved by the user as the main view, its new place is kept.
  ASSERT_TRUE(show_shortcut_no_activate(*shell, platform::kNoWnd));
  place_main({300, 250, 300 + 440, 250 + 600});
  hide_and_report();
  EXPECT_EQ(stored(), (std::pair{300, 250}));
}

TEST_F(QuickPastePlaceTest, WithNothingSavedTheMainViewShownBeforeComesBackToItsPlace) {
  place_main({30, 40, 30 + 440, 40 + 600});
  ASSERT_TRUE(show_shortcut_no_activate(*shell, platform::kNoWnd));  // "last" with nothing saved: it stays
  EXPECT_EQ(after_one_quick_paste(), (std::pair{30, 40}));
}

TEST_F(QuickPastePlaceTest, WithNothingSavedTheMainViewNeverShownComesBackOntoTheScreen) {
  EXPECT_EQ(after_one_quick_paste(), (std::pair{1920 - 440, 1040 - 600}));
}

TEST_F(QuickPastePlaceTest, WithoutAShellThePlaceIsStoredAsGiven) {
  ASSERT_TRUE(save_main_view_position(nullptr, *services->settings, 1560, 620));
  EXPECT_EQ(stored(), (std::pair{1560, 620}));
}

}  // namespace
}  // namespace marlovent::summon
