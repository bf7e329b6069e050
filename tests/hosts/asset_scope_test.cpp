/*
 * Checks which files the page may load from the data folder. A request is an encoded path that is
 * decoded once, resolved through links and compared with three allowed folders; a separate read
 * then opens the resolved file and applies its own checks. The fixture builds allowed files and
 * decoys in a temporary folder, and tests add links, hard links and a pipe. The last scope test
 * also guards the database's file locks, which a careless read would drop.
 */
#include "hosts/asset_scope.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace marlovent::host {
namespace {

namespace fs = std::filesystem;

// Parent folders are created on the way. The default bytes are what the read test expects back.
void write(const fs::path& path, std::string_view bytes = "png") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The page's encodeURIComponent of a path.
std::string encode(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    // The unsigned loop variable keeps bytes above 127 valid for isalnum and for the table index.
    // A slash, 0x2F, is not in the kept set and becomes "%2F" from the indexes 2 and 15.
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

class AssetScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write(data / "clipboard-images" / "thumbs" / "image_ab.png");
    write(data / "collection-images" / "board" / "x.png");
    write(data / "clipboard-drag-temp" / "drag.png");
    // From here on the files are decoys: the store beside the allowed folders, a file outside the
    // data folder, and a sibling folder whose name merely starts like an allowed one.
    write(data / "marlovent.sqlite3", "SQLite format 3");
    write(outside / "secret.txt", "secret");
    write(data / "clipboard-images-other" / "y.png");
  }

  test_support::TempDir dir;
  // Members are initialised in this order, so the paths need dir first and scope needs data. The
  // scope is therefore built before SetUp creates any folder.
  fs::path data = dir / "com.marlovent.app";
  fs::path outside = dir / "outside";
  AssetScope scope{data};
};

TEST_F(AssetScopeTest, ServesFilesInTheThreeFoldersAtAnyDepth) {
  for (const fs::path& file : {data / "clipboard-images" / "thumbs" / "image_ab.png",
                               data / "collection-images" / "board" / "x.png", data / "clipboard-drag-temp" / "drag.png"}) {
    const auto resolved = scope.resolve(encode(file.string()));
    ASSERT_TRUE(resolved.has_value()) << file;
    // The answer is the canonical path, so the comparison also holds if the temporary folder is
    // itself reached through a link.
    EXPECT_EQ(*resolved, fs::canonical(file));
  }
}

TEST_F(AssetScopeTest, RefusesEverythingElse) {
  const std::string images = (data / "clipboard-images").string();
  struct Case {
    std::string encoded;
    AssetRefusal refusal;
  };
  // BadPath covers what is wrong in the text itself: empty, relative, with "..", with a zero byte
  // or with a broken escape. OutOfScope is for well-formed paths that lead elsewhere, and also for
  // the allowed folders and their subfolders, since only files are served.
  const std::vector<Case> cases{
      {encode((data / "marlovent.sqlite3").string()), AssetRefusal::OutOfScope},
      {encode(images + "/../marlovent.sqlite3"), AssetRefusal::BadPath},
      // "%2E%2E" decodes to ".." once; it is refused, not resolved.
      {encode(images) + "%2F%2E%2E%2Fmarlovent.sqlite3", AssetRefusal::BadPath},
      {encode(images) + "%2F%2e%2e%2F%2e%2e%2Foutside%2Fsecret.txt", AssetRefusal::BadPath},
      // Decoded once only: a doubly encoded ".." stays a plain name.
      {encode(images + "/%2E%2E/marlovent.sqlite3"), AssetRefusal::Missing},
      {encode(images), AssetRefusal::OutOfScope},
      {encode(images + "/thumbs"), AssetRefusal::OutOfScope},
      {encode((data / "clipboard-images-other" / "y.png").string()), AssetRefusal::OutOfScope},
      {encode((outside / "secret.txt").string()), AssetRefusal::OutOfScope},
      {encode("clipboard-images/thumbs/image_ab.png"), AssetRefusal::BadPath},
      {encode(images) + "%2Fthumbs%2Fimage_ab.png%00.txt", AssetRefusal::BadPath},
      {encode(images) + "%2G", AssetRefusal::BadPath},
      {encode(images) + "%2", AssetRefusal::BadPath},
      {"", AssetRefusal::BadPath},
  };
  for (const Case& c : cases) {
    const auto resolved = scope.resolve(c.encoded);
    ASSERT_FALSE(resolved.has_value()) << c.encoded;
    EXPECT_EQ(resolved.error(), c.refusal) << c.encoded;
  }
}

TEST_F(AssetScopeTest, FollowsLinksBeforeDeciding) {
  fs::create_symlink(outside / "secret.txt", data / "clipboard-images" / "escape.png");
  fs::create_directory_symlink(outside, data / "collection-images" / "linked");
  // The link and its target lie in two different allowed folders, which is still inside the scope.
  fs::create_symlink(data / "clipboard-images" / "thumbs" / "image_ab.png", data / "clipboard-drag-temp" / "inside.png");

  EXPECT_EQ(scope.resolve(encode((data / "clipboard-images" / "escape.png").string())).error(),
            AssetRefusal::OutOfScope);
  EXPECT_EQ(scope.resolve(encode((data / "collection-images" / "linked" / "secret.txt").string())).error(),
            AssetRefusal::OutOfScope);
  // A link that stays inside the scope serves its target.
  const auto inside = scope.resolve(encode((data / "clipboard-drag-temp" / "inside.png").string()));
  ASSERT_TRUE(inside.has_value());
  EXPECT_EQ(*inside, fs::canonical(data / "clipboard-images" / "thumbs" / "image_ab.png"));
}

TEST_F(AssetScopeTest, AScopeFolderThatIsALinkOutsideServesNothing) {
  fs::remove_all(data / "collection-images");
  // The swap happens after the scope was built, so the path looks allowed by name and only
  // resolving the folder itself shows that it leads outside.
  fs::create_directory_symlink(outside, data / "collection-images");
  EXPECT_EQ(scope.resolve(encode((data / "collection-images" / "secret.txt").string())).error(),
            AssetRefusal::OutOfScope);
}

TEST_F(AssetScopeTest, ReadsOnlyPlainFilesThatAreNotTheStores) {
  const fs::path images = data / "clipboard-images";
  // A hard link is a second name for the same file, so resolving the path cannot reveal that this
  // is the store.
  fs::create_hard_link(data / "marlovent.sqlite3", images / "store.png");
  write(images / "twice.png");
  // This pair has nothing to do with the store: having a second name is enough for a refusal.
  fs::create_hard_link(images / "twice.png", images / "twice-again.png");
  fs::create_symlink(images / "thumbs" / "image_ab.png", images / "link.png");
  // Opening a pipe for reading normally waits for a writer, so a read that did not guard against
  // it would hang the test.
  ASSERT_EQ(::mkfifo((images / "pipe.png").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    core::Expected<std::string, AssetRefusal> answer;
  };
  // The symbolic link is refused here although resolve follows links: read expects the already
  // resolved path.
  const std::vector<Case> cases{
      {images / "thumbs" / "image_ab.png", "png"},
      {images / "store.png", std::unexpected(AssetRefusal::NotServed)},
      {images / "twice.png", std::unexpected(AssetRefusal::NotServed)},
      {images / "link.png", std::unexpected(AssetRefusal::NotServed)},
      {images / "pipe.png", std::unexpected(AssetRefusal::NotServed)},
      {images / "gone.png", std::unexpected(AssetRefusal::Missing)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scope.read(c.path), c.answer) << c.path;
  }
  // The hard link passes the path checks: only the read refuses it.
  EXPECT_TRUE(scope.resolve_path((images / "store.png").string()).has_value());
}

// Whether another process could take a write lock on the first byte of `path`.
bool lockable_by_another_process(const fs::path& path) {
  // The probe needs a second process, because F_GETLK does not report locks held by the caller and
  // a forked child does not inherit its parent's locks.
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_RDWR);
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_len = 1;
    // F_GETLK sets the type to F_UNLCK when the lock could be taken. A failed open counts as not
    // lockable. _exit ends the child without running the test program's exit handlers.
    _exit(fd >= 0 && ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type == F_UNLCK ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(AssetScopeTest, ReadingAHardLinkToTheStoreKeepsItsLocks) {
  const fs::path store = data / "marlovent.sqlite3";
  fs::create_hard_link(store, data / "clipboard-images" / "image_x.png");
  // The store's lock, as SQLite takes it: a POSIX record lock of this process.
  const int fd = ::open(store.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_len = 1;
  ASSERT_EQ(::fcntl(fd, F_SETLK, &lock), 0);
  // Confirms that the lock is visible from outside before the read; without this the final check
  // would prove nothing.
  ASSERT_FALSE(lockable_by_another_process(store));

  const auto resolved = scope.resolve_path((data / "clipboard-images" / "image_x.png").string());
  ASSERT_TRUE(resolved.has_value());
  EXPECT_FALSE(scope.read(*resolved).has_value());
  // Closing any descriptor of a file drops all POSIX record locks the process holds on it, even if
  // it was opened under another name. The read must therefore refuse the hard link without opening
  // and closing it, or the store would lose its lock here.
  EXPECT_FALSE(lockable_by_another_process(store));
  ::close(fd);
}

TEST(PercentDecode, DecodesEachEscapeOnce) {
  // "%25" yields a percent sign, and the "2E" after it stays text because the output is not
  // decoded again.
  EXPECT_EQ(percent_decode("%2Fa%20b%252E"), "/a b%2E");
  EXPECT_EQ(percent_decode("%e3%81%82"), "\xe3\x81\x82");
  // A lone percent sign and non-hex digits fail the whole decode instead of passing through as
  // text.
  EXPECT_FALSE(percent_decode("%").has_value());
  EXPECT_FALSE(percent_decode("a%zz").has_value());
}

}  // namespace
}  // namespace marlovent::host
