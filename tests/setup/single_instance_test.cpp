// One running program per data folder: the lock, the socket later starts
// reach it through, and the decision a start makes from both.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "setup/instance_channel.h"
#include "setup/instance_lock.h"
#include "setup/instance_start.h"
#include "support/temp_dir.h"

namespace marlovent::shell {
namespace {

using namespace std::chrono_literals;

// A listener serving on a thread of its own, recording what it was asked.
class Serving {
 public:
  // Binding happens in the initialiser, on the caller's thread, so bound() is settled once the
  // constructor returns and only the serving moves to the other thread. After a failed bind no
  // thread starts and asked() stays empty.
  explicit Serving(const std::vector<std::filesystem::path>& paths) : listener_(InstanceListener::bind(paths)) {
    if (!listener_) return;
    thread_ = std::jthread([this](std::stop_token stop) {
      // The callback runs on the serving thread while a test may be reading through asked(), so
      // both sides take mutex_.
      listener_->serve(stop, [this](InstanceRequest request) {
        std::lock_guard lock(mutex_);
        asked_.push_back(request);
      });
    });
  }
  bool bound() const { return listener_.has_value(); }
  std::vector<InstanceRequest> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  core::Expected<InstanceListener, std::string> listener_;
  std::mutex mutex_;
  std::vector<InstanceRequest> asked_;
  // The jthread destructor requests a stop and then joins, so serve() has to return once its token
  // is set, or the destructor would wait forever.
  std::jthread thread_;  // last: stops before the listener goes
};

// The address starts zeroed, so callers can pass sizeof(address) as the length whatever the path's
// length. The path and its terminating zero have to fit in sun_path.
sockaddr_un address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  return address;
}

TEST(InstanceLock, TheFirstTakerHoldsItUntilItsLockGoes) {
  test_support::TempDir dir;
  auto first = InstanceLock::try_take(dir.path());
  // The result has two layers: the outer one says whether the attempt worked, the inner optional
  // whether the lock was got. A lock held elsewhere is therefore an empty inner optional, not an
  // error.
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(first->has_value());
  // The second round shows that the refused first one, whose result has been destroyed by then,
  // did not loosen the lock that `first` holds.
  for (int i = 0; i < 2; ++i) {
    auto later = InstanceLock::try_take(dir.path());
    ASSERT_TRUE(later.has_value()) << later.error();
    EXPECT_FALSE(later->has_value()) << "a second lock while the first is held";
  }
  struct stat info {};
  ASSERT_EQ(::stat((dir / kInstanceLockFileName).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // This empties only the inner optional. `first` itself stays in scope with a value, so it is the
  // lock's own destruction that frees the folder.
  first->reset();
  auto after = InstanceLock::try_take(dir.path());
  ASSERT_TRUE(after.has_value()) << after.error();
  EXPECT_TRUE(after->has_value()) << "no lock after its holder let it go";
}

TEST(InstanceLock, AFolderThatDoesNotExistIsAnError) {
  test_support::TempDir dir;
  // A missing folder fails in the outer layer, unlike a lock held by another. claim_instance, in
  // the tests below, is given a data folder nobody has made and still has to get its lock.
  EXPECT_FALSE(InstanceLock::try_take(dir / "missing").has_value());
}

TEST(InstanceSocketPath, EachDataFolderHasItsOwnPrivateSockets) {
  test_support::TempDir runtime;
  // Set by hand so the test does not rest on the mode a TempDir gets: the runtime folder counts
  // only while it is closed to others, as the 0755 step further down shows.
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
  const std::filesystem::path data = "/home/a/.local/share/com.marlovent.app";
  const auto one = instance_socket_paths(data, runtime.path(), true);
  const auto other = instance_socket_paths("/tmp/other/com.marlovent.app", runtime.path(), true);
  const std::filesystem::path tmp = "/tmp/marlovent-" + std::to_string(::getuid());
  // The order is part of what is checked: the runtime folder first, then the data folder, then the
  // folder in /tmp that carries the user's id.
  ASSERT_EQ(one.size(), 3u);
  ASSERT_EQ(other.size(), 3u);
  EXPECT_EQ(one[0].parent_path(), runtime.path());
  EXPECT_EQ(one[1], data / "instance.sock");
  EXPECT_EQ(one[2].parent_path(), tmp);
  // The runtime and /tmp folders are shared by all data folders of one user, so the socket names
  // inside them have to differ. The middle path needs no such check, as it lies in the data folder
  // itself.
  EXPECT_NE(one[0], other[0]);
  EXPECT_NE(one[2], other[2]);
  struct stat info {};
  // lstat() does not follow links, so a symbolic link under this name would be judged by its own
  // mode and not by that of the folder it points to.
  ASSERT_EQ(::lstat(tmp.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A runtime folder others may enter, or none: the places that do not
  // depend on it are left, the same for either start.
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0755), 0);
  const std::vector<std::filesystem::path> without_runtime{one[1], one[2]};
  EXPECT_EQ(instance_socket_paths(data, runtime.path(), false), without_runtime);
  EXPECT_EQ(instance_socket_paths(data, std::nullopt, false), without_runtime);
  // A data folder too long for a socket address: the /tmp place alone.
  const auto long_data = instance_socket_paths("/" + std::string(200, 'x'), std::nullopt, false);
  // The folder is 201 characters long, already past the 108 bytes Linux gives sun_path. The /tmp
  // path still fits, so its name cannot contain the data folder's path in full.
  ASSERT_EQ(long_data.size(), 1u);
  EXPECT_EQ(long_data[0].parent_path(), tmp);
}

TEST(InstanceChannel, EachRequestReachesTheListenerInOrder) {
  test_support::TempDir dir;
  const auto path = dir / "instance.sock";
  Serving serving(std::vector{path});
  ASSERT_TRUE(serving.bound());
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // On Linux, connecting to a socket file needs write permission on it, so this mode keeps other
  // ordinary users out.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const std::vector requests{InstanceRequest::Start, InstanceRequest::Show, InstanceRequest::QuickPaste};
  for (const InstanceRequest request : requests) {
    EXPECT_EQ(send_instance_request(path, request, 10s), HandOver::Delivered) << instance_request_word(request);
  }
  // Nothing waits before this comparison. It holds only if the listener hands a request on before
  // the sender is told Delivered.
  EXPECT_EQ(serving.asked(), requests);
}

TEST(InstanceChannel, APeerThatSendsNoRequestIsDroppedAndTheNextIsServed) {
  test_support::TempDir dir;
  const auto path = dir / "instance.sock";
  Serving serving(std::vector{path});
  ASSERT_TRUE(serving.bound());
  // Plays a client by hand: it connects, writes the bytes, ends its writing side and returns the
  // answer, or an empty string when the connection closes without one.
  const auto raw_send = [&](std::string_view bytes) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = address_of(path);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    // MSG_NOSIGNAL turns a write to a closed peer into an error result; without it SIGPIPE would
    // end the whole test program.
    EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    // The listener waits for the rest of a line that never comes; the end
    // of this side's writing tells it.
    ::shutdown(fd, SHUT_WR);
    char answer[8] = {};
    // Blocks until the listener answers or closes. A close gives 0 and an error gives -1; both
    // become the empty string, so a negative count is never cast to a size.
    const ssize_t n = ::recv(fd, answer, sizeof(answer), 0);
    ::close(fd);
    return std::string(answer, n > 0 ? static_cast<std::size_t>(n) : 0);
  };
  // An unknown word, one too long to be a word, and a close before the line
  // break: none is answered, none is handed on.
  EXPECT_EQ(raw_send("paste-everything\n"), "");
  std::string long_word(100, 's');
  long_word += '\n';  // one temporary chain less: GCC 12 misreads it (-Warray-bounds)
  EXPECT_EQ(raw_send(long_word), "");
  EXPECT_EQ(raw_send("show"), "");
  EXPECT_EQ(send_instance_request(path, InstanceRequest::Show, 10s), HandOver::Delivered);
  // A single entry: had one of the three raw sends been handed on, the list would be longer.
  EXPECT_EQ(serving.asked(), std::vector{InstanceRequest::Show});
}

TEST(InstanceChannel, AnEndedInstancesSocketIsReplacedButNoOtherFile) {
  test_support::TempDir dir;
  const auto path = dir / "instance.sock";
  // An instance killed without cleaning up leaves its socket file behind
  // with nobody listening.
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = address_of(path);
    // bind() creates the socket file and close() does not remove it. As listen() is never called,
    // a later connect to the path is refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
  }
  EXPECT_EQ(send_instance_request(path, InstanceRequest::Show, 10s), HandOver::NoListener);
  {
    // A plain bind() on an existing path fails with EADDRINUSE, so the listener has to clear the
    // dead socket file away before it can take the path.
    Serving next(std::vector{path});
    ASSERT_TRUE(next.bound());
    EXPECT_EQ(send_instance_request(path, InstanceRequest::Show, 10s), HandOver::Delivered);
  }

  const auto file = dir / "not-a-socket";
  std::ofstream(file) << "kept";
  // Clearing a path is for dead sockets only: on a regular file the bind has to fail and leave the
  // contents as they were.
  EXPECT_FALSE(InstanceListener::bind(file).has_value());
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
}

TEST(InstanceRequestFromArgs, TheCommandLineNamesTheRequest) {
  struct Case {
    std::vector<std::string> args;
    InstanceRequest request;
  };
  // `--autostart` leaves the request at Start; claim_instance takes that flag as a separate
  // argument. When `--show` is followed by `--quick-paste`, the result is QuickPaste.
  const std::vector<Case> cases{
      {{}, InstanceRequest::Start},
      {{"marlovent"}, InstanceRequest::Start},
      {{"marlovent", "--autostart"}, InstanceRequest::Start},
      {{"marlovent", "--show"}, InstanceRequest::Show},
      {{"marlovent", "--quick-paste"}, InstanceRequest::QuickPaste},
      {{"marlovent", "--show", "--quick-paste"}, InstanceRequest::QuickPaste},
      // The program's own path is no argument.
      {{"--show"}, InstanceRequest::Start},
  };
  for (const Case& c : cases) EXPECT_EQ(instance_request_from_args(c.args), c.request) << c.args.size();
}

TEST(ClaimInstance, AStartBesideARunningOneHandsOverAndEnds) {
  test_support::TempDir dir;
  const auto data = dir / "data";
  // A claim with a lock and no exit_code means this start is to run and listen on `sockets`. One
  // with an exit_code means it is to end with that code and message. `first` keeps its lock until
  // the test ends, which is what makes the later starts find it taken.
  const auto first = claim_instance(data, std::nullopt, InstanceRequest::Start, false);
  ASSERT_TRUE(first.lock.has_value());
  ASSERT_FALSE(first.exit_code.has_value());
  ASSERT_FALSE(first.sockets.empty());
  EXPECT_EQ(first.sockets.front(), data / "instance.sock");
  // claim_instance only names the sockets; nothing answers on them until the holder binds a
  // listener, as here.
  Serving serving(first.sockets);
  ASSERT_TRUE(serving.bound());

  struct Case {
    InstanceRequest request;
    bool autostart;
    int code;
    std::string message;
  };
  // Start and Show end with the same notice and quick paste with its own. An autostart that finds
  // an instance running ends with 0 and no message.
  const std::vector<Case> cases{
      {InstanceRequest::Start, false, 0, kHandedOverShownNotice},
      {InstanceRequest::Show, false, 0, kHandedOverShownNotice},
      {InstanceRequest::QuickPaste, false, 0, kHandedOverQuickPasteNotice},
      {InstanceRequest::Start, true, 0, ""},
  };
  for (const Case& c : cases) {
    const auto later = claim_instance(data, std::nullopt, c.request, c.autostart);
    EXPECT_FALSE(later.lock.has_value());
    EXPECT_EQ(later.exit_code, c.code);
    EXPECT_EQ(later.message, c.message);
  }
  // The autostart asked nothing.
  EXPECT_EQ(serving.asked(), (std::vector{InstanceRequest::Start, InstanceRequest::Show, InstanceRequest::QuickPaste}));
}

TEST(ClaimInstance, QuickPasteWithNothingRunningEndsWithItsReason) {
  test_support::TempDir dir;
  const auto start = claim_instance(dir / "data", std::nullopt, InstanceRequest::QuickPaste, false);
  EXPECT_FALSE(start.lock.has_value());
  EXPECT_EQ(start.exit_code, 1);
  EXPECT_EQ(start.message, kQuickPasteNotRunning);
  // It left the lock free for a real start.
  const auto real = claim_instance(dir / "data", std::nullopt, InstanceRequest::Show, false);
  // `start` is still in scope here, so the lock must have been let go inside claim_instance and
  // not by the destruction of its result.
  EXPECT_TRUE(real.lock.has_value());
  EXPECT_FALSE(real.exit_code.has_value());
}

TEST(ClaimInstance, AHolderThatNeverListensIsReportedAfterThePatience) {
  test_support::TempDir dir;
  const auto data = dir / "data";
  const auto first = claim_instance(data, std::nullopt, InstanceRequest::Start, false);
  ASSERT_TRUE(first.lock.has_value());
  // The first start holds the lock but no listener was bound, so the request cannot be delivered.
  // The last argument bounds the wait; once the 300 ms are over the start gives up with code 1.
  const auto later = claim_instance(data, std::nullopt, InstanceRequest::Show, false, 300ms);
  EXPECT_EQ(later.exit_code, 1);
  EXPECT_EQ(later.message, kRunningButSilent);
}

TEST(ClaimInstance, AHolderThatEndsWhileAStartWaitsLeavesItTheLock) {
  test_support::TempDir dir;
  const auto data = dir / "data";
  auto first = claim_instance(data, std::nullopt, InstanceRequest::Start, false);
  ASSERT_TRUE(first.lock.has_value());
  // The lock goes about 300 ms in, while the later claim may wait 60 s, so the claim has to try
  // the lock again as it waits and not just once at the beginning. Declared after `first`, this
  // thread is joined before `first` is destroyed.
  std::jthread ender([&] {
    std::this_thread::sleep_for(300ms);
    first.lock.reset();
  });
  const auto later = claim_instance(data, std::nullopt, InstanceRequest::Show, false, 60s);
  EXPECT_TRUE(later.lock.has_value());
  EXPECT_FALSE(later.exit_code.has_value());
}

TEST(InstanceChannel, SilentPeersDelayNoLaterStart) {
  test_support::TempDir dir;
  const auto path = dir / "instance.sock";
  Serving serving(std::vector{path});
  ASSERT_TRUE(serving.bound());
  // Four connections of the same user that never send a word.
  std::vector<int> silent;
  for (int i = 0; i < 4; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = address_of(path);
    // connect() on a Unix stream socket succeeds once the connection is queued, without waiting
    // for an accept, so all four stand ahead of the real request.
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    silent.push_back(fd);
  }
  // A listener that finished with one peer before turning to the next would be stuck on the first
  // silent one.
  EXPECT_EQ(send_instance_request(path, InstanceRequest::Show, 30s), HandOver::Delivered);
  // Served beside them: they are still waited on, none was closed first.
  for (const int fd : silent) {
    char byte = 0;
    // With MSG_DONTWAIT, -1 here means open with nothing to read, which is the wanted state. A
    // connection closed by the listener would give 0.
    EXPECT_EQ(::recv(fd, &byte, 1, MSG_DONTWAIT), -1) << "a silent peer was dropped before the request was served";
    ::close(fd);
  }
  EXPECT_EQ(serving.asked(), std::vector{InstanceRequest::Show});
}

TEST(ClaimInstance, StartsThatDisagreeOnTheRuntimeFolderFindEachOther) {
  struct Case {
    const char* name;
    bool first_has_runtime;
    bool later_has_runtime;
  };
  const Case cases[] = {
      {"the later start has none", true, false},
      {"the folder was made after the first start", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    test_support::TempDir runtime;
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
    const auto runtime_of = [&](bool has) { return has ? std::optional(runtime.path()) : std::nullopt; };
    const auto data = dir / "data";
    const auto first = claim_instance(data, runtime_of(c.first_has_runtime), InstanceRequest::Start, false);
    ASSERT_TRUE(first.lock.has_value());
    Serving serving(first.sockets);
    ASSERT_TRUE(serving.bound());
    // The two starts have different socket lists and can meet only in a place on both. In the
    // first case the holder also has a runtime socket the later start does not know; in the second
    // the later start looks in a runtime folder where nobody listens and has to go on to the other
    // paths.
    const auto later = claim_instance(data, runtime_of(c.later_has_runtime), InstanceRequest::Show, false, 60s);
    EXPECT_EQ(later.exit_code, 0);
    EXPECT_EQ(later.message, kHandedOverShownNotice);
    // Exactly one entry: having several paths to try must not deliver the request twice.
    EXPECT_EQ(serving.asked(), std::vector{InstanceRequest::Show});
  }
}

TEST(ClaimInstance, AWaitingStartEndsWhenItIsToldTo) {
  test_support::TempDir dir;
  const auto data = dir / "data";
  const auto first = claim_instance(data, std::nullopt, InstanceRequest::Start, false);
  ASSERT_TRUE(first.lock.has_value());
  // The holder never listens; the start waits until it is told to end.
  std::atomic<bool> told{false};
  std::jthread teller([&] {
    std::this_thread::sleep_for(300ms);
    told = true;
  });
  // The last argument is asked during the wait. Being told to end gives code 0 and no message,
  // unlike running out of patience, which gives 1 and kRunningButSilent.
  const auto later =
      claim_instance(data, std::nullopt, InstanceRequest::Show, false, 120s, [&] { return told.load(); });
  // Shows that the claim did not return before the teller had set the flag.
  EXPECT_TRUE(told.load());
  EXPECT_EQ(later.exit_code, 0);
  EXPECT_EQ(later.message, "");
}

}  // namespace
}  // namespace marlovent::shell
