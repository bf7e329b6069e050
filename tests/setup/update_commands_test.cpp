// The update commands over the sim updater and over an updater that holds
// its download open: the answers, the channel messages, one install at a time.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "platform/sim/sim_desktop.h"
#include "setup/release_manifest.h"
#include "setup/update_commands.h"
#include "support/call_recorder.h"
#include "support/fixtures.h"

namespace marlovent::shell {
namespace {

platform::UpdateDesc offered() {
  return platform::UpdateDesc{"0.2.0", "0.1.0", "notes", platform::ReleaseDate{2026, 1, 2, 3, 4, 5, 0, 0}};
}

struct CommandRun {
  test_support::Answer answer;
  std::vector<std::string> messages;
};

// Dispatches through the real command table, the way a page's call arrives.
CommandRun run_command(platform::sim::SimDesktop& sim, const std::string& name, core::Json args = core::Json::object()) {
  commands::Dispatcher dispatcher(commands::build_command_table(sim.platform()),
                                  std::make_shared<core::StateRegistry>());
  auto app = std::make_shared<test_support::RecordingApp>();
  // The promise carries the answer over from whichever thread replies. It can be set only once, so
  // a second reply would throw, and a command that never replies would leave get() waiting.
  std::promise<test_support::Answer> answered;
  commands::Reply reply([&](std::string json) { answered.set_value({true, std::move(json)}); },
                        [&](std::string message) { answered.set_value({false, std::move(message)}); });
  EXPECT_TRUE(dispatcher.dispatch_command(commands::CommandCall{name, std::move(args), "main", app, reply}));
  CommandRun run{answered.get_future().get(), {}};
  // Read only after the answer has arrived, so all that the command sent before answering is
  // included. The channel id is dropped here; a test that cares about ids has to look at the app
  // itself.
  for (const auto& [id, message] : app->channel_messages()) run.messages.push_back(message.dump());
  return run;
}

TEST(UpdateCommands, CheckAnswersNullWhenCurrentAndTheInfoWhenNewer) {
  platform::sim::SimDesktop sim;
  // With no script set, the sim updater has no update to offer; that is a successful answer of
  // JSON null, not a failure.
  EXPECT_EQ(run_command(sim, "check_for_update").answer.text, "null");
  sim.updater().script({.check = std::optional<platform::UpdateDesc>(offered())});
  const CommandRun run = run_command(sim, "check_for_update");
  ASSERT_TRUE(run.answer.ok);
  // The date text pads the month, day, minute and second to two digits but not the hour: 3 stays
  // "3" while 4 becomes "04".
  EXPECT_EQ(run.answer.text,
            R"({"version":"0.2.0","currentVersion":"0.1.0","notes":"notes","date":"2026-01-02 3:04:05.0 +00:00:00"})");
}

TEST(UpdateCommands, EveryCheckFailureIsOneText) {
  // Two errors times two commands: all four runs have to give the same text. An install whose own
  // check fails ends before it sends its first message.
  for (auto error : {platform::UpdateError::NotConfigured, platform::UpdateError::CheckFailed}) {
    platform::sim::SimDesktop sim;
    sim.updater().script({.check = std::unexpected(error)});
    for (const char* name : {"check_for_update", "download_and_install_update"}) {
      const CommandRun run = run_command(sim, name, {{"onEvent", "__CHANNEL__:4"}});
      EXPECT_FALSE(run.answer.ok);
      EXPECT_EQ(run.answer.text, "更新を確認できませんでした") << name;
      EXPECT_TRUE(run.messages.empty());
    }
  }
}

TEST(UpdateCommands, NoUpdateInstallsNothingAndSendsNothing) {
  platform::sim::SimDesktop sim;
  const CommandRun run = run_command(sim, "download_and_install_update", {{"onEvent", "__CHANNEL__:4"}});
  // Having nothing to install is a success with both flags false, so a page tells it from a
  // failure by the answer's kind and not by its flags.
  EXPECT_EQ(run.answer.text, R"({"installed":false,"requiresRestart":false})");
  EXPECT_TRUE(run.messages.empty());
  EXPECT_TRUE(sim.updater().installed().empty());
}

TEST(UpdateCommands, ChunksGiveOneStartedThenProgressEachThenFinished) {
  platform::sim::SimDesktop sim;
  sim.updater().script({.check = std::optional<platform::UpdateDesc>(offered()),
                        .chunks = {10, 20, 30},
                        .content_length = 60});
  const CommandRun run = run_command(sim, "download_and_install_update", {{"onEvent", "__CHANNEL__:4"}});
  EXPECT_EQ(run.answer.text, R"({"installed":true,"requiresRestart":true})");
  // Progress carries the size of each piece and not a running total: 10, 20, 30, where totals
  // would read 10, 30, 60. Started comes once, with the full length of 60.
  const std::vector<std::string> expected{
      R"({"event":"Started","contentLength":60})", R"({"event":"Progress","chunkLength":10})",
      R"({"event":"Progress","chunkLength":20})",  R"({"event":"Progress","chunkLength":30})",
      R"({"event":"Finished"})"};
  EXPECT_EQ(run.messages, expected);
  EXPECT_EQ(sim.updater().installed(), std::vector<std::string>{"0.2.0"});
}

TEST(UpdateCommands, InstallFailuresAnswerTheInstallText) {
  struct Case {
    const char* what;
    platform::sim::SimUpdateScript script;
    bool finished;
  };
  const auto update = std::optional<platform::UpdateDesc>(offered());
  // With fail_before_chunk = 1 the first five bytes arrive and the second five do not, so the
  // messages break off before Finished. The other two cases fail after the download is complete.
  const std::vector<Case> cases{
      {"connection lost", {.check = update, .chunks = {5, 5}, .fail_before_chunk = 1}, false},
      {"bad signature", {.check = update, .chunks = {5}, .signature_valid = false}, true},
      {"installer does not start", {.check = update, .chunks = {5}, .installer_starts = false}, true},
  };
  for (const auto& c : cases) {
    platform::sim::SimDesktop sim;
    sim.updater().script(c.script);
    const CommandRun run = run_command(sim, "download_and_install_update", {{"onEvent", "__CHANNEL__:4"}});
    EXPECT_FALSE(run.answer.ok) << c.what;
    EXPECT_EQ(run.answer.text, "更新をインストールできませんでした") << c.what;
    ASSERT_FALSE(run.messages.empty()) << c.what;
    // Finished marks the end of the download, not of the install: it is sent even when the
    // signature or the installer then fails, so only the answer tells whether the update went in.
    EXPECT_EQ(run.messages.back() == R"({"event":"Finished"})", c.finished) << c.what;
    EXPECT_TRUE(sim.updater().installed().empty()) << c.what;
  }
}

// An updater whose download waits until the test lets it go on.
class HeldUpdater final : public platform::Updater {
 public:
  core::Expected<std::optional<platform::UpdateDesc>, platform::UpdateError> check() override {
    ++checks;
    return std::optional<platform::UpdateDesc>(offered());
  }
  core::Expected<void, platform::UpdateError> install(
      const platform::UpdateDesc&, const std::function<void(std::size_t, std::optional<std::uint64_t>)>& on_chunk,
      const std::function<void()>& on_done) override {
    // One chunk is reported before the wait, so the first call has already used its channel by the
    // time a second call is tried.
    on_chunk(1, 1);
    {
      std::unique_lock lock(mutex);
      downloading = true;
      changed.notify_all();
      // The predicate makes a release() that comes before the wait count as well. `released` is
      // not set back to false, so installs after the first release pass straight through.
      changed.wait(lock, [&] { return released; });
    }
    on_done();
    ++installs;
    return {};
  }
  // Returns once install() has reached its wait, which means that call is already past the gate
  // and still in progress.
  void wait_downloading() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return downloading; });
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }

  // Guards `downloading` and `released`, the two flags the waits on `changed` look at. The
  // counters are atomic because they are changed without it.
  std::mutex mutex;
  std::condition_variable changed;
  bool downloading = false;
  bool released = false;
  std::atomic<int> checks{0};
  std::atomic<int> installs{0};
};

TEST(UpdateCommands, ASecondInstallWhileOneRunsIsRefusedAndChecksGoOn) {
  HeldUpdater updater;
  // Both installs have to be given this same gate, since it is through the gate that the second
  // learns of the first.
  InstallGate gate;
  auto app = std::make_shared<test_support::RecordingApp>();
  const host::Channel first_channel(1, app->channels());
  const host::Channel second_channel(2, app->channels());

  // The async policy forces a thread of its own; a deferred call would not start until get(), and
  // wait_downloading() would wait forever. Until release() the checks are EXPECTs: an ASSERT
  // returning early would destroy `first`, whose destructor waits for an install nobody lets go.
  auto first = std::async(std::launch::async, [&] { return download_and_install_update(updater, gate, first_channel); });
  updater.wait_downloading();
  // Runs on the test's own thread, so a busy gate has to refuse at once. If it waited for the
  // first install, release() below would never be reached.
  const auto second = download_and_install_update(updater, gate, second_channel);
  EXPECT_EQ(second.error(), "更新をインストールできませんでした");
  EXPECT_TRUE(check_for_update(updater).has_value()) << "a check does not wait for the install";
  updater.release();
  ASSERT_TRUE(first.get().has_value());
  EXPECT_EQ(updater.installs.load(), 1);
  for (const auto& [id, message] : app->channel_messages()) EXPECT_EQ(id, 1u) << "nothing on the refused call's channel";

  // Once the first has ended, the next one runs.
  updater.downloading = false;
  // `released` is still true, so this install does not block the test's thread. Its success shows
  // that the gate opens again when a call ends.
  EXPECT_TRUE(download_and_install_update(updater, gate, first_channel).has_value());
  EXPECT_EQ(updater.installs.load(), 2);
}

// The date texts come from tests/oracles/update_date_oracle.py, written from
// the format's description.
TEST(UpdateCommands, ReleaseDatesReadAndFormatAsTheOracleSays) {
  const core::Json cases = test_support::load_json_fixture("update_dates.json");
  // Without a minimum, an empty fixture would pass with no date checked.
  ASSERT_GE(cases.size(), 5u);
  for (const auto& c : cases) {
    const std::string input = c["input"].get<std::string>();
    const auto date = parse_release_date(input);
    // A null text marks an input the parser has to reject; there is then no date to format.
    if (c["text"].is_null()) {
      EXPECT_FALSE(date.has_value()) << input;
      continue;
    }
    // ASSERT and not EXPECT, because the next step dereferences the date.
    ASSERT_TRUE(date.has_value()) << input;
    EXPECT_EQ(format_release_date(*date), c["text"].get<std::string>()) << input;
  }
}

}  // namespace
}  // namespace marlovent::shell
