// Copies made while the disk under the store is full, on a real full file
// system: a tmpfs of a few megabytes, mounted in a user and mount namespace
// of its own so that no root is needed. The test runs itself again inside
// that namespace; where the system allows no such namespace it is skipped.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "backup/backup_commands.h"
#include "clipboard/clipboard_watcher.h"
#include "core/utf16.h"
#include "history/messages.h"
#include "history/save_pipelines.h"
#include "platform/sim/sim_desktop.h"
#include "setup/services.h"
#include "setup/tray_icon.h"
#include "storage/clipboard_repository.h"
#include "storage/settings_repository.h"
#include "storage/db_test_support.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/eventually.h"

namespace marlovent::clipboard {
namespace {

constexpr const char* kMountedFolder = "MARLOVENT_TEST_SMALL_FS";
constexpr const char* kTestName = "DiskFull.CopiesAreToldOnceAndTheNewestIsStoredWhenRoomReturns";
constexpr const char* kStartTestName = "DiskFull.AStoreOpenedOnAFullDiskReadsWaitsForRoomAndThenWrites";
constexpr const char* kFirstStartTestName = "DiskFull.AFirstStartOnAFullDiskSaysTheDiskIsFull";
constexpr const char* kReadOnlyTestName = "DiskFull.AStoreOnAReadOnlyFileSystemOpensForReadingAndSaysWhy";
constexpr const char* kExportTestName = "DiskFull.AnExportOntoAFullDiskNamesTheDisk";
constexpr const char* kLogStartTestName = "DiskFull.AStoreStoppedWithItsRowsInTheLogOpensOnAFullDiskWithThemAll";

// Writes until the file system refuses; the file holds all that was left.
bool fill(const std::filesystem::path& filler) {
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string chunk(64 * 1024, 'x');
  ssize_t written = 0;
  do {
    written = ::write(fd, chunk.data(), chunk.size());
  } while (written > 0);
  const bool full = written < 0 && errno == ENOSPC;
  ::close(fd);
  return full;
}

using test_support::eventually;

// The scenario, inside the namespace, on the mounted folder.
void run_on_full_disk(const std::filesystem::path& mounted) {
  platform::sim::SimDesktop desktop;
  const std::filesystem::path data = mounted / "data";
  std::filesystem::create_directories(data);
  auto opened = storage::open_clipboard_repository(data / "marlovent.sqlite3", desktop.clock());
  ASSERT_TRUE(opened.has_value()) << opened.error().debug_string();
  storage::ClipboardRepository& repository = *opened;

  std::mutex mutex;
  std::vector<core::Json> statuses;
  ClipboardWatcher watcher(repository, desktop.platform(), [&](std::string_view event, const core::Json& payload) {
    std::lock_guard lock(mutex);
    if (event == CLIPBOARD_SAVE_STATUS_EVENT.name) statuses.push_back(payload);
    return true;
  });
  platform::sim::SimTray& tray = desktop.tray();
  ASSERT_TRUE(tray.create(shell::tray_spec(), {}, {}).has_value());
  shell::TrayTooltip tooltip(tray);
  tooltip.icon_created();
  watcher.on_disk_full([&](const std::optional<DiskFullNotice>& notice) { tooltip.show(notice); });
  auto status_count = [&] {
    std::lock_guard lock(mutex);
    return statuses.size();
  };

  ASSERT_TRUE(fill(mounted / "filler"));
  std::stop_source running;
  std::thread loop([&] {
    clipboard_watcher_loop(watcher, desktop.clipboard(), running.get_token(), [](std::int64_t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return true;
    });
  });
  // Texts too long to fit into pages the database had already written.
  std::vector<std::string> copies;
  for (char mark : {'a', 'b', 'c', 'd', 'e'}) {
    desktop.clipboard().wait_for_change_waiters(1);
    copies.push_back(std::string(40'000, mark));
    desktop.clipboard().external_write({{platform::Fmt::CF_UNICODETEXT, core::unicode_text_block(copies.back())}});
  }
  desktop.clipboard().wait_for_change_waiters(1);
  EXPECT_TRUE(eventually([&] { return status_count() >= 1; })) << "a full disk is told";
  // The saver keeps retrying the newest copy; give it several tries.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(statuses.size(), 1u) << "once, not once per copy or retry";
    EXPECT_EQ(statuses[0], (core::Json{{"diskFull", true}, {"folder", data.string()}, {"readOnly", nullptr}}));
  }
  EXPECT_EQ(watcher.disk_full(), DiskFullNotice{data});
  EXPECT_EQ(tray.spec()->tooltip, shell::tray_tooltip_text(DiskFullNotice{data}));
  EXPECT_NE(tray.spec()->tooltip.find(data.string()), std::string::npos);

  storage::Connection raw = test_support::open_raw(data / "marlovent.sqlite3");
  EXPECT_EQ(test_support::scalar(raw, "SELECT COUNT(*) FROM clipboard_items"), 0);

  std::filesystem::remove(mounted / "filler");
  EXPECT_TRUE(eventually([&] { return test_support::scalar(raw, "SELECT COUNT(*) FROM clipboard_items") > 0; }));
  EXPECT_TRUE(eventually([&] { return status_count() >= 2; }));
  desktop.clipboard().wait_for_change_waiters(1);
  running.request_stop();
  loop.join();

  // Older copies gave way to the newest while nothing could be stored.
  const auto stored = test_support::rows(raw, "SELECT substr(content, 1, 1), length(content) FROM clipboard_items");
  EXPECT_EQ(stored, (std::vector<std::string>{"e|40000"}));
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[1], (core::Json{{"diskFull", false}, {"folder", nullptr}, {"readOnly", nullptr}}));
  }
  EXPECT_FALSE(watcher.disk_full().has_value());
  EXPECT_EQ(tray.spec()->tooltip, "Marlovent");
}

// A start on a disk that filled while the program was not running, so the
// open must read without writing a byte: either the store was closed (its
// WAL and shared-memory files went with it), or it was stopped with its
// last rows in the WAL alone and no shared-memory file (the state a stop
// on a full disk leaves, made here by copying a live store's files).
void run_open_on_full_disk(const std::filesystem::path& mounted, bool rows_in_log) {
  platform::sim::SimDesktop desktop;
  const std::filesystem::path data = mounted / "data";
  const std::filesystem::path live = rows_in_log ? mounted / "live" : data;
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(live);
  {
    auto before = storage::open_clipboard_repository(live / "marlovent.sqlite3", desktop.clock());
    ASSERT_TRUE(before.has_value()) << before.error().debug_string();
    for (const char* text : {"first before the disk filled", "second before the disk filled"}) {
      ASSERT_TRUE(history::save_text(*before, text, std::nullopt, "2026-01-01T00:00:00.000Z").has_value());
    }
    auto settings = storage::open_settings_repository(live / "marlovent.sqlite3", desktop.clock());
    ASSERT_TRUE(settings.has_value());
    ASSERT_TRUE(storage::write_setting(*settings, "display_language", "en").has_value());
    if (rows_in_log) {
      for (const char* suffix : {"", "-wal"}) {
        std::filesystem::copy_file(live / ("marlovent.sqlite3" + std::string(suffix)),
                                   data / ("marlovent.sqlite3" + std::string(suffix)));
      }
    }
  }
  if (rows_in_log) {
    std::filesystem::remove_all(live);
    ASSERT_GT(std::filesystem::file_size(data / "marlovent.sqlite3-wal"), 0u) << "the rows are not in the log";
    ASSERT_FALSE(std::filesystem::exists(data / "marlovent.sqlite3-shm"));
  }
  ASSERT_TRUE(fill(mounted / "filler"));

  // The settings store reads what was stored, refuses a write, and writes
  // again once there is room.
  auto settings = storage::open_settings_repository(data / "marlovent.sqlite3", desktop.clock());
  ASSERT_TRUE(settings.has_value()) << "a full disk ends the settings open";
  EXPECT_TRUE(settings->opened_for_reading());
  EXPECT_EQ(storage::read_setting(*settings, "display_language").value_or(std::nullopt), "en");
  EXPECT_FALSE(storage::write_setting(*settings, "display_language", "ja").has_value());

  auto opened = storage::open_clipboard_repository(data / "marlovent.sqlite3", desktop.clock());
  ASSERT_TRUE(opened.has_value()) << "a full disk ends the open: " << opened.error().debug_string();
  storage::ClipboardRepository& repository = *opened;
  EXPECT_TRUE(repository.opened_for_reading());
  const auto listed = [&] {
    auto guard = repository.lock();
    return test_support::rows(**guard, "SELECT content FROM clipboard_items ORDER BY id");
  };
  EXPECT_EQ(listed(), (std::vector<std::string>{"first before the disk filled", "second before the disk filled"}));

  // A save names the cause.
  const auto refused =
      history::save_text(repository, "saved on the full disk", std::nullopt, "2026-01-01T00:00:01.000Z");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(history::history_error_message(refused.error()), history::kHistoryDiskFullMessage);

  std::mutex mutex;
  std::vector<core::Json> statuses;
  std::vector<std::int64_t> pauses;
  ClipboardWatcher watcher(repository, desktop.platform(), [&](std::string_view event, const core::Json& payload) {
    std::lock_guard lock(mutex);
    if (event == CLIPBOARD_SAVE_STATUS_EVENT.name) statuses.push_back(payload);
    return true;
  });
  watcher.report_room_at_start();
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(statuses.size(), 1u) << "told at start, before any copy";
    EXPECT_EQ(statuses[0], (core::Json{{"diskFull", true}, {"folder", data.string()}, {"readOnly", nullptr}}));
  }

  std::stop_source running;
  std::thread loop([&] {
    clipboard_watcher_loop(watcher, desktop.clipboard(), running.get_token(), [&](std::int64_t ms) {
      {
        std::lock_guard lock(mutex);
        pauses.push_back(ms);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return true;
    });
  });
  desktop.clipboard().wait_for_change_waiters(1);
  desktop.clipboard().external_write(
      {{platform::Fmt::CF_UNICODETEXT, core::unicode_text_block("copied while the disk was full")}});
  // While the disk stays as full, the saver only looks at the disk: no
  // try every interval.
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return pauses.size() >= 20;
  }));
  {
    std::lock_guard lock(mutex);
    for (const std::int64_t ms : pauses) EXPECT_EQ(ms, CLIPBOARD_ROOM_POLL_MS);
  }
  EXPECT_EQ(listed().size(), 2u);

  std::filesystem::remove(mounted / "filler");
  EXPECT_TRUE(eventually([&] { return listed().size() == 3; })) << "the copy was not stored once there was room";
  EXPECT_FALSE(repository.opened_for_reading());
  EXPECT_EQ(listed().back(), "copied while the disk was full");
  EXPECT_TRUE(storage::write_setting(*settings, "display_language", "ja").has_value());
  EXPECT_FALSE(settings->opened_for_reading());
  EXPECT_EQ(storage::read_setting(*settings, "display_language").value_or(std::nullopt), "ja");
  desktop.clipboard().wait_for_change_waiters(1);
  running.request_stop();
  loop.join();
  std::lock_guard lock(mutex);
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[1], (core::Json{{"diskFull", false}, {"folder", nullptr}, {"readOnly", nullptr}}));
}

// A first start on a full disk: the data folder cannot be made, or made
// but the store in it cannot; either way the failure says the disk is full.
void run_first_start_on_full_disk(const std::filesystem::path& mounted) {
  platform::sim::SimDesktop desktop;
  std::filesystem::create_directories(mounted / "made");
  ASSERT_TRUE(fill(mounted / "filler"));
  for (const auto& data : {mounted / "missing" / "com.marlovent.app", mounted / "made"}) {
    SCOPED_TRACE(data.string());
    auto services = shell::open_app_services(data, desktop.platform());
    ASSERT_FALSE(services.has_value());
    EXPECT_TRUE(services.error().starts_with("the disk is full")) << services.error();
    EXPECT_NE(services.error().find(data.string()), std::string::npos) << services.error();
  }
}

// Exports of every form onto a full disk (the store has room elsewhere):
// each answer names the full disk.
void run_export_on_full_disk(const std::filesystem::path& mounted) {
  test_support::TempDir elsewhere;
  platform::sim::SimDesktop desktop;
  auto store = storage::open_clipboard_repository(elsewhere / "data" / "marlovent.sqlite3", desktop.clock());
  ASSERT_TRUE(store.has_value());
  auto settings = storage::open_settings_repository(elsewhere / "data" / "marlovent.sqlite3", desktop.clock());
  ASSERT_TRUE(settings.has_value());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(history::save_plain_text(*store, std::string(200'000, static_cast<char>('a' + i))).has_value());
  }
  ASSERT_TRUE(fill(mounted / "filler"));
  const std::string plain = (mounted / "history").string();
  const auto answers = {
      backup::export_history_backup(*store, *settings, "all", plain),
      backup::export_encrypted_history_backup(*store, *settings, "all", (mounted / "sealed").string(), "pw"),
      backup::export_history_portable(*store, "all", (mounted / "portable").string()),
  };
  const std::vector<std::string_view> expected{backup::kBackupCreateDiskFullMessage,
                                               backup::kBackupCreateDiskFullMessage, backup::kPortableDiskFullMessage};
  std::size_t i = 0;
  for (const auto& answer : answers) {
    ASSERT_FALSE(answer.has_value()) << i;
    EXPECT_EQ(answer.error(), expected[i]) << i;
    ++i;
  }
}

// A data folder on a read-only file system (a bind mount made read-only):
// the store and the settings open for reading with every stored row, and
// the start says why no copy is saved.
void run_open_on_read_only_file_system(const std::filesystem::path& mounted) {
  platform::sim::SimDesktop desktop;
  const std::filesystem::path data = mounted / "data";
  auto opened = storage::open_clipboard_repository(data / "marlovent.sqlite3", desktop.clock());
  ASSERT_TRUE(opened.has_value()) << "a read-only file system ends the open: " << opened.error().debug_string();
  EXPECT_TRUE(opened->opened_for_reading());
  EXPECT_EQ(opened->reading_cause(), storage::WriteRefusal::ReadOnlyFileSystem);
  {
    auto guard = opened->lock();
    EXPECT_EQ(test_support::rows(**guard, "SELECT content FROM clipboard_items ORDER BY id"),
              (std::vector<std::string>{"stored before the remount"}));
  }
  auto settings = storage::open_settings_repository(data / "marlovent.sqlite3", desktop.clock());
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(storage::read_setting(*settings, "display_language").value_or(std::nullopt), "en");

  std::vector<core::Json> statuses;
  ClipboardWatcher watcher(*opened, desktop.platform(), [&](std::string_view event, const core::Json& payload) {
    if (event == CLIPBOARD_SAVE_STATUS_EVENT.name) statuses.push_back(payload);
    return true;
  });
  watcher.report_room_at_start();
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0], (core::Json{{"diskFull", true}, {"folder", data.string()}, {"readOnly", "file_system"}}));
  const auto line = shell::read_only_start_line(data);
  ASSERT_TRUE(line.has_value());
  EXPECT_NE(line->find("read-only file system"), std::string::npos) << *line;
}

// Runs `name` again inside a user and mount namespace with a tmpfs of 4 MB
// at a fresh folder; skipped where the system allows no such namespace.
// `prepare` (a shell command on "$1", the folder, which `seed` filled
// before) replaces the tmpfs.
void run_in_small_namespace(const char* name, const std::function<void(const std::filesystem::path&)>& seed = {},
                            const std::string& prepare = "mount -t tmpfs -o size=4m tmpfs \"$1\"") {
  test_support::TempDir dir;
  if (seed) seed(dir.path());
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto run = test_support::run_process({"/usr/bin/unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
                                              "{ " + prepare + "; } || exit 77; exec env " +
                                                  std::string(kMountedFolder) + "=\"$1\" \"$2\" --gtest_filter=" + name,
                                              "sh", dir.path().string(), self});
  if (run.out.find("[ RUN      ]") == std::string::npos) {
    GTEST_SKIP() << "no tmpfs in a user namespace of our own (exit " << run.exit_code << "): " << run.err;
  }
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
}

TEST(DiskFull, CopiesAreToldOnceAndTheNewestIsStoredWhenRoomReturns) {
  if (const char* mounted = std::getenv(kMountedFolder)) {
    run_on_full_disk(mounted);
    return;
  }
  run_in_small_namespace(kTestName);
}

TEST(DiskFull, AStoreOpenedOnAFullDiskReadsWaitsForRoomAndThenWrites) {
  if (const char* mounted = std::getenv(kMountedFolder)) {
    run_open_on_full_disk(mounted, false);
    return;
  }
  run_in_small_namespace(kStartTestName);
}

TEST(DiskFull, AStoreStoppedWithItsRowsInTheLogOpensOnAFullDiskWithThemAll) {
  if (const char* mounted = std::getenv(kMountedFolder)) {
    run_open_on_full_disk(mounted, true);
    return;
  }
  run_in_small_namespace(kLogStartTestName);
}

TEST(DiskFull, AnExportOntoAFullDiskNamesTheDisk) {
  if (const char* mounted = std::getenv(kMountedFolder)) {
    run_export_on_full_disk(mounted);
    return;
  }
  run_in_small_namespace(kExportTestName);
}

TEST(DiskFull, AFirstStartOnAFullDiskSaysTheDiskIsFull) {
  if (const char* mounted = std::getenv(kMountedFolder)) {
    run_first_start_on_full_disk(mounted);
    return;
  }
  run_in_small_namespace(kFirstStartTestName);
}

TEST(DiskFull, AStoreOnAReadOnlyFileSystemOpensForReadingAndSaysWhy) {
  if (const char* mounted = std::getenv(kMountedFolder)) {
    run_open_on_read_only_file_system(mounted);
    return;
  }
  const auto seed = [](const std::filesystem::path& folder) {
    core::VirtualClock clock;
    auto store = storage::open_clipboard_repository(folder / "data" / "marlovent.sqlite3", clock);
    ASSERT_TRUE(store.has_value());
    ASSERT_TRUE(history::save_plain_text(*store, "stored before the remount").has_value());
    auto settings = storage::open_settings_repository(folder / "data" / "marlovent.sqlite3", clock);
    ASSERT_TRUE(settings.has_value());
    ASSERT_TRUE(storage::write_setting(*settings, "display_language", "en").has_value());
  };
  run_in_small_namespace(kReadOnlyTestName, seed, "mount --bind \"$1\" \"$1\" && mount -o remount,ro,bind \"$1\"");
}

}  // namespace
}  // namespace marlovent::clipboard
