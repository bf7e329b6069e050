/*
 * Checks that the streaming zip writer produces the same archive bytes as write_zip_bytes, and
 * fails in the expected way when an image or the sink lets it down. Sinks here are lambdas that
 * append to a string, so the reported size can be compared with what really arrived. ImageOnDisk
 * supplies a real file together with the digest and size that an entry refers to. Entries are
 * added in order and finish() comes last; it returns the total size.
 */
#include "backup/zip_stream.h"

#include <gtest/gtest.h>

#include "backup/backup_manifest.h"
#include "core/clock.h"
#include "core/sha256.h"
#include "history/maintenance_store.h"
#include "images/managed_images.h"
#include "support/temp_dir.h"

namespace marlovent::backup {
namespace {

// A CRC can be continued by passing the previous result as the second argument. The empty input
// gives 0, so starting from 0 is the same as starting afresh.
TEST(ZipStream, Crc32MatchesTheStandardCheckValuesAndContinues) {
  struct Case {
    std::string_view bytes;
    std::uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zip_crc32(c.bytes), c.crc) << c.bytes;
    // The upper bound is inclusive, so "123456789" is split in ten ways. At cut 0 the first half
    // is empty, and at cut 9 the second is; an empty second half must hand back the CRC it was
    // given.
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      EXPECT_EQ(zip_crc32(c.bytes.substr(cut), zip_crc32(c.bytes.substr(0, cut))), c.crc) << c.bytes << " cut " << cut;
    }
  }
}

// The image file on disk and its checked form.
struct ImageOnDisk {
  test_support::TempDir dir;
  BackupImageFile file;

  // Size and digest are taken from the bytes in memory before they are written, so they describe
  // the file as it stands until a test changes it. Entries hold a pointer to the file member, so
  // this object must outlive them.
  ImageOnDisk() {
    const std::string png = test_support::png_bytes(3, 2, 7);
    const std::string hex = core::sha256_hex(png);
    file.name = images::managed_image_file_name(hex);
    file.path = dir / file.name;
    file.byte_size = png.size();
    file.sha256_hex = hex;
    test_support::write_file(file.path, png);
  }
};

// A failed write is reported here and the bytes received so far are still returned. The message
// after << is evaluated only when the expectation fails, so error() is not called on a success.
std::string streamed(const std::vector<ArchiveEntry>& entries) {
  std::string out;
  auto size = stream_zip(entries, [&](std::string_view bytes) -> BackupResult<void> {
    out.append(bytes);
    return {};
  });
  EXPECT_TRUE(size.has_value()) << size.error().debug_string();
  if (size) {
    EXPECT_EQ(*size, out.size());
  }
  return out;
}

// The archive written front to back is byte for byte the one libzip writes
// for the same entries, so a backup is the same file whichever writer made it.
TEST(ZipStream, WritesTheBytesLibzipWritesForTheSameEntries) {
  ImageOnDisk image;
  // Built apart: GCC 12 warns falsely when the concatenation is inlined
  // into the array's initialiser.
  std::string large(300'000, 'x');
  // The two bytes of é bring the entry to 300,002 bytes and end it with text outside ASCII.
  large += "\xc3\xa9";
  struct Case {
    const char* name;
    std::vector<ArchiveEntry> entries;
  } cases[] = {
      {"one entry", {{"manifest.json", "{\n  \"app\": \"Marlovent\"\n}"}}},
      {"an empty entry among others", {{"manifest.json", "{}"}, {"items.json", ""}, {"settings.json", "[]"}}},
      {"text, a large entry and an image",
       {{"manifest.json", "{\"a\": 1}"},
        {"items.json", large},
        {"images/" + image.file.name, {}, &image.file}}},
      {"an entry in pieces", {{"items.json", "[", nullptr, {std::string(70'000, 'a'), "", "b]"}}, {"z.json", "{}"}}},
  };
  for (const auto& c : cases) {
    auto expected = write_zip_bytes(c.entries);
    ASSERT_TRUE(expected.has_value()) << c.name;
    EXPECT_EQ(streamed(c.entries), *expected) << c.name;
  }
}

// An entry made while it is written, mended afterwards in a file or made
// twice into a sink that cannot go back, is still the archive libzip writes.
TEST(ZipStream, AProducedEntryIsWrittenAsTheSameBytesWithOrWithoutGoingBack) {
  ImageOnDisk image;
  // The literal is split after \xa9 because a hex escape takes in as many hex digits as follow,
  // and the b would become part of it.
  const std::vector<std::string> pieces = {"[", std::string(70'000, 'a'), "", "\xc3\xa9" "b]"};
  std::string whole;
  for (const auto& piece : pieces) whole += piece;
  auto expected = write_zip_bytes(
      {{"manifest.json", "{}"}, {"items.json", whole}, {"images/" + image.file.name, {}, &image.file}});
  ASSERT_TRUE(expected.has_value());
  // With a spool the entry is made once even where nothing can be mended;
  // the spool leaves no file behind in its folder.
  test_support::TempDir spool_folder;
  struct Way {
    bool can_go_back;
    bool spooled;
    int runs;
  };
  for (const Way way : {Way{true, false, 1}, Way{false, false, 2}, Way{false, true, 1}}) {
    const bool can_go_back = way.can_go_back;
    std::string out;
    int runs = 0;
    ArchivePatch patch;
    if (can_go_back) {
      // A patch may touch only bytes that were already sent. Replacing a range with the same
      // number of bytes keeps the length, so later offsets stay valid.
      patch = [&](std::uint64_t offset, std::string_view bytes) -> BackupResult<void> {
        EXPECT_LE(offset + bytes.size(), out.size());
        out.replace(offset, bytes.size(), bytes);
        return {};
      };
    }
    ZipStream zip(
        [&](std::string_view bytes) -> BackupResult<void> {
          out.append(bytes);
          return {};
        },
        patch, way.spooled ? std::optional(spool_folder.path()) : std::nullopt);
    ASSERT_TRUE(zip.add({"manifest.json", "{}"}).has_value());
    ASSERT_TRUE(zip.add_produced("items.json", [&](const ArchiveSink& sink) -> BackupResult<void> {
                     ++runs;
                     for (const auto& piece : pieces) {
                       if (auto wrote = sink(piece); !wrote) return wrote;
                     }
                     return {};
                   }).has_value());
    ASSERT_TRUE(zip.add({"images/" + image.file.name, {}, &image.file}).has_value());
    const auto size = zip.finish();
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(*size, out.size());
    EXPECT_EQ(out, *expected) << "can go back: " << can_go_back << ", spooled: " << way.spooled;
    EXPECT_EQ(runs, way.runs);
  }
  EXPECT_TRUE(std::filesystem::is_empty(spool_folder.path()));

  // Made twice, the second run must be the first's bytes.
  int runs = 0;
  ZipStream zip([](std::string_view) -> BackupResult<void> { return {}; });
  const auto changed = zip.add_produced("items.json", [&](const ArchiveSink& sink) {
    // Both runs yield three bytes, so a comparison of lengths alone would not notice the change.
    return sink(++runs == 1 ? "[1]" : "[2]");
  });
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(changed.error().kind(), HistoryBackupError::Kind::Zip);
}

TEST(ZipStream, AnImageThatIsNoLongerItsCheckedBytesFailsAsInvalidItemAndASinkFailureEndsTheWrite) {
  ImageOnDisk image;
  const std::vector<ArchiveEntry> entries = {{"items.json", "[]"}, {"images/" + image.file.name, {}, &image.file}};
  std::string changed = test_support::read_file(image.file.path);
  // XOR with a nonzero value always alters the byte, while the file keeps its size. The difference
  // can therefore be found only in the content.
  changed.back() ^= 0x5A;
  test_support::write_file(image.file.path, changed);
  auto written = stream_zip(entries, [](std::string_view) -> BackupResult<void> { return {}; });
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), HistoryBackupError::Kind::InvalidItem);

  std::filesystem::remove(image.file.path);
  written = stream_zip(entries, [](std::string_view) -> BackupResult<void> { return {}; });
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), HistoryBackupError::Kind::Io);

  int calls = 0;
  // The sink's own error must come back as the result, and the sink must not be called again after
  // it has failed; the count of 1 shows that.
  written = stream_zip({{"items.json", "[]"}}, [&](std::string_view) -> BackupResult<void> {
    ++calls;
    return std::unexpected(HistoryBackupError::io(std::make_error_code(std::errc::no_space_on_device)));
  });
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), HistoryBackupError::Kind::Io);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace marlovent::backup
