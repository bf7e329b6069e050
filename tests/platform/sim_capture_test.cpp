/*
 * Exercises the simulated accessibility, OCR, screen capture and process services. Each test
 * scripts a service first, then calls it as a client would, and finally reads back the calls the
 * service recorded. Failures arrive as error values, so a test can tell which step refused. Two
 * kinds of waiting are simulated: a gate that parks an accessibility call until the test opens it,
 * and a virtual clock that ends a child process without real time passing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/sim/sim_desktop.h"

namespace marlovent::platform::sim {
namespace {

// The two failures come from different steps. An unavailable service refuses open() itself, while
// a default script lets open() succeed and reports the lack of an element when focused() is asked.
TEST(SimA11y, ReportsUnavailableAndMissingFocus) {
  SimA11y a11y;
  a11y.script({.unavailable = true});
  EXPECT_EQ(a11y.open().error(), A11yFail::UiaUnavailable);

  a11y.script({});
  auto ctx = a11y.open();
  ASSERT_TRUE(ctx.has_value());
  EXPECT_EQ((*ctx)->focused().error(), A11yFail::NoFocusedElement);
}

// The script is captured by open(), so replacing it later affects new contexts and leaves this one
// alone. The order script, open, script again is what the test depends on.
TEST(SimA11y, AContextKeepsTheFieldItWasOpenedOn) {
  SimA11y a11y;
  const ElementProps props{"本文", "RichEdit", "edit", 50004, false, 31};
  a11y.script({.element = props, .value = std::nullopt, .document = "αβγδ", .legacy = "old"});
  auto ctx = a11y.open();
  ASSERT_TRUE(ctx.has_value());
  a11y.script({});  // the field changes after the capture began

  EXPECT_EQ((*ctx)->focused(), props);
  EXPECT_EQ((*ctx)->value_text(), std::nullopt);
  // The four Greek letters take two UTF-8 bytes each, so a limit of 3 counted in bytes would stop
  // in the middle of the second letter.
  EXPECT_EQ((*ctx)->document_text(3), "αβγ") << "cut in characters, not bytes";
  EXPECT_EQ((*ctx)->document_text(100'001), "αβγδ");
  EXPECT_EQ((*ctx)->legacy_value(), "old");
  // The limits are logged as the caller passed them: 100'001 is kept although the text has four
  // characters.
  EXPECT_EQ(a11y.document_requests(), (std::vector<std::size_t>{3, 100'001}));
}

TEST(SimA11y, AHungCallReturnsOnlyWhenReleased) {
  SimA11y a11y;
  a11y.script({.element = ElementProps{}});
  // The gate has to be shut before the thread starts; otherwise the capture could run to its end
  // before the test looks.
  a11y.hang().close();
  std::optional<core::Expected<ElementProps, A11yFail>> result;
  std::thread capture([&] {
    auto ctx = a11y.open();
    result = (*ctx)->focused();
  });
  // Blocks until one caller is parked at the gate. The plain optional can then be read on the next
  // line without a lock, because the thread cannot assign it before the gate opens.
  a11y.hang().wait_for_waiting(1);
  EXPECT_FALSE(result.has_value());
  a11y.hang().open();
  // Joining orders the thread's write to result before the reads below.
  capture.join();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->has_value());
}

class SimOcrTest : public testing::Test {
 protected:
  void SetUp() override {
    // The fixture's address and the run's random seed go into the name to keep directories of
    // different runs apart.
    dir = std::filesystem::temp_directory_path() /
          ("marlovent-sim-ocr-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(SimOcrTest, ScriptedPathsGetTheirResultAndOthersTheDefault) {
  SimOcr ocr;
  const auto page = dir / "page.png";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the OCR call checks that it exists.
  std::ofstream(page) << "png";
  ocr.script(page, std::string("  認識 text\n"));

  EXPECT_EQ(ocr.recognize_file(page), std::string("  認識 text\n")) << "the engine's text, untrimmed";
  EXPECT_EQ(ocr.recognize_file(dir / "gone.png").error(), ImageOcrError::ImageUnavailable);
  // The same missing path gave ImageUnavailable just before; from here an unscripted path answers
  // with the configured default instead.
  ocr.set_default(std::unexpected(ImageOcrError::EngineUnavailable));
  EXPECT_EQ(ocr.recognize_file(dir / "gone.png").error(), ImageOcrError::EngineUnavailable);

  const auto calls = ocr.calls();
  // Failed recognitions are logged too, hence three calls. Each entry notes whether the file was
  // there when the call was made.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_TRUE(calls[0].file_existed);
  EXPECT_FALSE(calls[1].file_existed);
}

TEST(SimScreenCapture, CopiesTheScreenUnderTheAreaAndBlackBeyondIt) {
  SimScreenCapture screen;
  // A 2x1 screen at (10, 20): a red and a green pixel.
  screen.set_screen({2, 1, {255, 0, 0, 7, 0, 255, 0, 7}}, {10, 20});
  // Right and bottom are exclusive, so this asks for 2x2 pixels starting at x 11, y 20. The top
  // left one lies on the green pixel, x 12 is past the right edge of the screen, and row 21 is
  // below it.
  const auto shot = screen.copy({11, 20, 13, 22});
  ASSERT_TRUE(shot.has_value());
  EXPECT_EQ(shot->width, 2u);
  EXPECT_EQ(shot->height, 2u);
  // Alpha comes out as 255 in every pixel, although the source pixels carry 7, and the parts off
  // the screen are opaque black.
  EXPECT_EQ(shot->pixels, (std::vector<std::uint8_t>{0, 255, 0, 255, 0, 0, 0, 255,  //
                                                     0, 0, 0, 255, 0, 0, 0, 255}));

  // Left equals right, so the width is zero even though the height is 4.
  EXPECT_EQ(screen.copy({5, 5, 5, 9}).error(), CaptureError::Unavailable) << "an empty area";
  screen.fail(true);
  EXPECT_EQ(screen.copy({0, 0, 1, 1}).error(), CaptureError::Unavailable);
  // Refused requests are counted as well: one copy that worked, the empty area and the forced
  // failure.
  EXPECT_EQ(screen.requests().size(), 3u);
}

class SimProcessesTest : public testing::Test {
 protected:
  // Must stay declared before procs: members are built in declaration order, and procs takes the
  // clock in its initializer.
  core::VirtualClock clock;
  SimProcesses procs{clock};
};

TEST_F(SimProcessesTest, ImagePathsComeFromTheTableUnlessDenied) {
  procs.set_image_path(77, "/usr/bin/gedit");
  EXPECT_EQ(procs.image_path(77), "/usr/bin/gedit");
  EXPECT_EQ(procs.image_path(78), std::nullopt);
  // Denial wins over the table entry, which is still set, and looks the same to the caller as an
  // unknown process id.
  procs.deny(77);
  EXPECT_EQ(procs.image_path(77), std::nullopt);
}

TEST_F(SimProcessesTest, AChildExitsAfterItsVirtualRunTime) {
  procs.script_next_spawn({.exit_code = 0, .run_ms = 250, .stdout_bytes = "result"});
  auto child = procs.spawn("/opt/tool", {"--model", "a b", ""});
  ASSERT_TRUE(child.has_value());
  // value() unwraps the error layer; the optional inside is empty while the child runs and holds
  // the exit code afterwards.
  EXPECT_EQ((*child)->try_wait().value(), std::nullopt);
  // At 249 ms the child is still running; the one further millisecond reaches run_ms of 250 and
  // the exit code appears.
  clock.advance_ms(249);
  EXPECT_EQ((*child)->try_wait().value(), std::nullopt);
  clock.advance_ms(1);
  EXPECT_EQ((*child)->try_wait().value(), 0);
  EXPECT_EQ((*child)->take_stdout(), "result");
  EXPECT_EQ((*child)->take_stdout(), "") << "drained";
  // Destroys the child handle before the record is read, so the check on killed covers what the
  // destructor does to a child that has already exited.
  child->reset();

  const auto spawned = procs.spawned();
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_EQ(spawned[0].args, (std::vector<std::string>{"--model", "a b", ""})) << "passed exactly";
  EXPECT_FALSE(spawned[0].killed) << "an exited child is not killed";
}

TEST_F(SimProcessesTest, AChildThatOutlivesItsOwnerIsKilledAndReaped) {
  // Without an exit code the child does not finish by itself, however far the clock is advanced.
  procs.script_next_spawn({.exit_code = std::nullopt});
  {
    // The inner scope ends the handle's life. Its destruction is what kills and reaps the child,
    // so the record is read after the brace.
    auto child = procs.spawn("/opt/tool", {});
    ASSERT_TRUE(child.has_value());
    clock.advance_ms(1'000'000);
    EXPECT_EQ((*child)->try_wait().value(), std::nullopt);
  }
  const auto spawned = procs.spawned();
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_TRUE(spawned[0].killed);
  EXPECT_TRUE(spawned[0].reaped);
}

TEST_F(SimProcessesTest, SpawnFailsWithoutAScriptOrWithAScriptedError) {
  // Nothing was scripted, so spawn answers with code 2. A scripted spawn_error is passed through
  // with its own code, and neither attempt leaves an entry in spawned().
  EXPECT_EQ(procs.spawn("/missing", {}).error().code, 2);
  procs.script_next_spawn({.spawn_error = OsError{13, "denied"}});
  EXPECT_EQ(procs.spawn("/opt/tool", {}).error().code, 13);
  EXPECT_TRUE(procs.spawned().empty());
}

}  // namespace
}  // namespace marlovent::platform::sim
