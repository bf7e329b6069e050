// The application a copy came from, on the sim desktop.
#include "clipboard/source_app.h"

#include <gtest/gtest.h>

#include "clipboard/paste_fakes.h"

namespace marlovent::clipboard {
namespace {

TEST(SourceApp, TheProcessImageElseTheProgramTheWindowsNameStandsFor) {
  struct Case {
    const char* what;
    std::uint32_t pid;
    const char* image;
    const char* class_name;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"the executable's file name", 4100, "/usr/lib/firefox-esr/firefox-esr", "Navigator", "firefox-esr"},
      {"no process: the application id", 0, "", "firefox-esr", "firefox-esr"},
      {"a process whose image cannot be read", 4200, "", "org.gnome.gedit", "gedit"},
      {"nothing to go by", 0, "", "", std::nullopt},
  };
  // Each case builds its own desk, so no image path or foreground window carries over from the one
  // before.
  for (const Case& c : cases) {
    test_support::PasteDesk desk;
    // An empty image leaves the process without a path. With pid 4200 that forces the fall back to
    // the class name, where "org.gnome.gedit" yields "gedit", the part after its last dot.
    if (*c.image != '\0') desk.desktop.processes().set_image_path(c.pid, c.image);
    const platform::Wnd window = desk.desktop.windows().add_window({.pid = c.pid, .class_name = c.class_name});
    // The lookup is handed no window, so the case's window must be in the foreground first.
    ASSERT_TRUE(desk.desktop.windows().set_foreground(window));
    EXPECT_EQ(foreground_source_app(desk.desktop.windows(), desk.desktop.processes()), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace marlovent::clipboard
