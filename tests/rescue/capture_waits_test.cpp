// On the real clock the capture worker's waits sleep until they are
// notified or their deadline comes: the thread that waits gives the processor
// up a few times per wait, not once per polling step. The voluntary context
// switches of the waiting thread count its wake-ups.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <functional>
#include <thread>

#include "rescue/capture_lane.h"
#include "rescue/trigger_channel.h"

namespace marlovent::rescue {
namespace {

long voluntary_switches_of_this_thread() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

struct Wait {
  const char* what;
  std::function<void(core::Clock&)> run;
};

TEST(CaptureWaits, RealTimeWaitsWakeOnlyWhenSomethingHappens) {
  const Wait waits[] = {
      {"a capture that takes 150 ms",
       [](core::Clock& clock) {
         CaptureLane lane("timeout");
         const auto result = lane.run(clock, 2000, [] {
           std::this_thread::sleep_for(std::chrono::milliseconds(150));
           return WorkSnapshotCaptureResult{};
         });
         EXPECT_NE(result.failure_reason, std::optional<std::string>("timeout"));
       }},
      {"a capture that outlasts its 150 ms",
       [](core::Clock& clock) {
         CaptureLane lane("timeout");
         const auto result = lane.run(clock, 150, [] {
           std::this_thread::sleep_for(std::chrono::milliseconds(400));
           return WorkSnapshotCaptureResult{};
         });
         // The late thread keeps what it shares with the lane alive on its own.
         EXPECT_EQ(result.failure_reason, std::optional<std::string>("timeout"));
       }},
      {"an interval of 300 ms with no trigger",
       [](core::Clock& clock) {
         WorkSnapshotTriggerChannel channel;
         const auto received = channel.receive_until(clock, core::Mono{clock.mono().ns + 300'000'000}, {});
         EXPECT_EQ(received.outcome, WorkSnapshotTriggerChannel::Outcome::Deadline);
       }},
  };
  core::RealClock clock;
  for (const auto& wait : waits) {
    SCOPED_TRACE(wait.what);
    const long before = voluntary_switches_of_this_thread();
    wait.run(clock);
    // Stepping every 5 or 50 ms would give 6 to 30 of them; a busy machine
    // may add one or two for the thread start and the lock.
    EXPECT_LE(voluntary_switches_of_this_thread() - before, 4);
  }
}

}  // namespace
}  // namespace marlovent::rescue
