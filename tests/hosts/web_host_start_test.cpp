// The web host's entry as the program calls it: one URL line once setup
// succeeded, the loop's exit code, and the fatal code when setup fails.
#include <cstdio>
#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "hosts/web/web_host.h"
#include "platform/sim/sim_desktop.h"
#include "support/temp_dir.h"

namespace marlovent::host::web {
namespace {

// Runs the web host inside the test on a simulated desktop, with a temporary file as the stream
// that receives the URL. The setup callback a test passes to run decides how the run ends: by
// asking the host to exit or by returning an error. Once run has returned, the test compares the
// exit code and reads the file back to see what was printed.
class WebHostStart : public ::testing::Test {
 protected:
  // Everything the host printed on its URL stream.
  std::string printed() {
    // Flushing and rewinding first means a second call, as in a failure message, returns the same
    // text again.
    std::fflush(out);
    std::rewind(out);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
    return text;
  }

  void TearDown() override { std::fclose(out); }

  int run(::marlovent::host::web::Setup setup) {
    WebHostOptions options{.data_dir = dir.path(), .port = 0, .url_out = out};
    return run_web_host(options, sim, dispatcher, registry, std::move(setup));
  }

  test_support::TempDir dir;
  platform::sim::SimDesktop sim;
  std::shared_ptr<core::StateRegistry> registry = std::make_shared<core::StateRegistry>();
  commands::Dispatcher dispatcher{commands::build_command_table(sim.platform()), registry};
  std::FILE* out = std::tmpfile();
};

TEST_F(WebHostStart, PrintsOneUrlLineWithItsTokenAndReturnsTheLoopsCode) {
  ASSERT_NE(out, nullptr);
  const int code = run([](Host& host, Bridge&) -> core::Expected<void, std::string> {
    EXPECT_TRUE(host.window("main") != nullptr) << "main exists before setup runs";
    // The exit is requested while setup is still running, so the test needs no second thread to
    // end the loop.
    host.request_exit(0);
    return {};
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(std::regex_match(printed(), std::regex(R"(http://127\.0\.0\.1:\d+/\?t=[0-9a-f]{64}\n)")))
      << printed();
}

TEST_F(WebHostStart, AFailedSetupEndsWithTheFatalCodeAndPrintsNoUrl) {
  ASSERT_NE(out, nullptr);
  const int code = run([](Host&, Bridge&) -> core::Expected<void, std::string> {
    return std::unexpected(std::string("open services: database error"));
  });
  EXPECT_EQ(code, 101);
  EXPECT_EQ(printed(), "");
}

}  // namespace
}  // namespace marlovent::host::web
