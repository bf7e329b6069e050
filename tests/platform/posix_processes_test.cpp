// Processes on Linux: what a process's image is, and children that are
// started without a shell and never left behind.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/posix/posix_processes.h"
#include "support/temp_dir.h"
#include "support/eventually.h"

namespace marlovent::platform::posix {
namespace {

// Waits for the child while draining its output, as callers do.
std::pair<int, std::string> finish(Child& child) {
  // Gives the exit code and the whole output, or -1 and the output so far if the child is still
  // running when the patience runs out.
  std::string out;
  for (const auto end = std::chrono::steady_clock::now() + test_support::kPatience;
       std::chrono::steady_clock::now() < end;) {
    // Read in each round before asking for the exit code: a child blocked on a full pipe cannot
    // exit until someone empties it.
    auto taken = child.take_stdout();
    EXPECT_TRUE(taken.has_value());
    if (taken) out += *taken;
    auto code = child.try_wait();
    EXPECT_TRUE(code.has_value());
    if (code && *code) {
      // The child may have written more between the last read and its exit, and that is still in
      // the pipe.
      if (auto rest = child.take_stdout()) out += *rest;
      return {**code, out};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {-1, out};
}

TEST(PosixProcesses, ImagesOfOtherProcessesOnly) {
  PosixProcesses processes;
  EXPECT_EQ(processes.self_pid(), static_cast<std::uint32_t>(::getpid()));
  // The test's own process exists and still gives no path; so does pid 0. The number after them
  // lies far above the highest pid Linux hands out.
  EXPECT_EQ(processes.image_path(processes.self_pid()), std::nullopt);
  EXPECT_EQ(processes.image_path(0), std::nullopt);
  EXPECT_EQ(processes.image_path(0x7FFFFFF0u), std::nullopt) << "no such process";
  // The parent serves as another live process, whatever program started the tests.
  const auto parent = processes.image_path(static_cast<std::uint32_t>(::getppid()));
  ASSERT_TRUE(parent.has_value());
  EXPECT_TRUE(std::filesystem::path(*parent).is_absolute());
  EXPECT_TRUE(std::filesystem::exists(*parent));
}

TEST(PosixProcesses, OursAreThisProcessAndItsWebEngineOnly) {
  test_support::TempDir dir;
  const auto pid_file = dir.path() / "pid";
  PosixProcesses processes;
  EXPECT_TRUE(processes.is_own(processes.self_pid()));
  EXPECT_FALSE(processes.is_own(1));
  EXPECT_FALSE(processes.is_own(0));
  EXPECT_FALSE(processes.is_own(static_cast<std::uint32_t>(::getppid())));
  // A program started for the user is not ours, however it was started.
  auto child = processes.spawn("/bin/sh", {"-c", "sleep 60 & echo $! > '" + pid_file.string() + "'; wait"});
  ASSERT_TRUE(child.has_value());
  pid_t pid = 0;
  test_support::eventually([&] {
    // Until the shell has written the file, the read fails and pid stays 0, so the wait goes on.
    std::ifstream(pid_file) >> pid;
    return pid != 0;
  });
  ASSERT_GT(pid, 0);
  // This is the sleep, a child of the shell and not the shell itself. It is killed by its own pid,
  // because ending the shell would not end it.
  EXPECT_FALSE(processes.is_own(static_cast<std::uint32_t>(pid)));
  ::kill(pid, SIGKILL);
  (*child)->kill_and_reap();
}

TEST(PosixProcesses, ArgumentsReachTheChildUntouchedByAnyShell) {
  test_support::TempDir dir;
  const auto canary = dir.path() / "canary";
  PosixProcesses processes;
  auto child = processes.spawn("/bin/echo", {"a  b", "$(touch " + canary.string() + ")", "`id`;|"});
  ASSERT_TRUE(child.has_value()) << child.error().message;
  const auto [code, out] = finish(**child);
  EXPECT_EQ(code, 0);
  // echo puts one space between its arguments, so the two spaces inside the first one show that it
  // arrived whole. Had a shell seen the second, the canary file would exist.
  EXPECT_EQ(out, "a  b $(touch " + canary.string() + ") `id`;|\n");
  EXPECT_FALSE(std::filesystem::exists(canary));
}

TEST(PosixProcesses, LargeOutputIsDrainedWhileWaiting) {
  PosixProcesses processes;
  // Far more than a pipe holds: the child would stall if nobody read.
  auto child = processes.spawn("/usr/bin/head", {"-c", "1000000", "/dev/zero"});
  ASSERT_TRUE(child.has_value());
  const auto [code, out] = finish(**child);
  EXPECT_EQ(code, 0);
  // A Linux pipe holds 65,536 bytes by default, so the full count arrives only if finish keeps
  // reading while it waits.
  EXPECT_EQ(out.size(), 1000000u);
}

TEST(PosixProcesses, RefusedStarts) {
  PosixProcesses processes;
  // These fail at the start itself and not later through an exit code. An argument with a NUL
  // inside is refused because the system passes arguments as C strings, and the child would see
  // just "a".
  EXPECT_FALSE(processes.spawn("/nonexistent/program", {}).has_value());
  EXPECT_FALSE(processes.spawn("echo", {}).has_value()) << "no search path";
  EXPECT_FALSE(processes.spawn("/bin/echo", {std::string("a\0b", 3)}).has_value());
}

TEST(PosixProcesses, AChildStillRunningIsKilledAndReaped) {
  test_support::TempDir dir;
  const auto pid_file = dir.path() / "pid";
  PosixProcesses processes;
  // Declared outside the block because it is still needed after the child object is gone.
  pid_t pid = 0;
  {
    // exec puts sleep in the shell's place under the same pid, so the number in the file is that
    // of the child itself.
    auto child = processes.spawn("/bin/sh", {"-c", "echo $$ > '" + pid_file.string() + "'; exec sleep 60"});
    ASSERT_TRUE(child.has_value());
    test_support::eventually([&] {
      std::ifstream(pid_file) >> pid;
      return pid != 0;
    });
    ASSERT_GT(pid, 0);
    // A child that still runs is a successful answer without a code, not an error. The end of the
    // block then destroys the child object, which has to kill and reap the process.
    auto running = (*child)->try_wait();
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(*running, std::nullopt);
  }
  // Reaped, so the pid no longer names a process (not even a zombie).
  struct stat info{};
  EXPECT_NE(::stat(("/proc/" + std::to_string(pid)).c_str(), &info), 0);
}

}  // namespace
}  // namespace marlovent::platform::posix
