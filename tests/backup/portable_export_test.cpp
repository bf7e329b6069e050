// The portable export as the page uses it, read back with Python's csv and
// zipfile, the quoting rule case by case, and an export that fails part-way
// over an existing file.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "backup/backup_zip.h"
#include "backup/encrypted_backup.h"
#include "backup/portable_export.h"
#include "support/backup_world.h"

namespace marlovent::backup {
namespace {

using core::Json;
using history::ClipboardItemKind;
using test_support::BackupWorld;
using test_support::oracle;
using test_support::run_oracle;

// The requested path ends in .csv, yet the result names export.zip in the same folder, and that is
// the file the script opens. A caller has to take the path from the result, not from its own
// request.
TEST(PortableExport, ExportCsvWritesTheZipThatPythonReadsBack) {
  BackupWorld world;
  world.fill_one_of_each();
  const Json result =
      world.ok("export_history_portable", {{"scope", "all"}, {"filePath", (world.folder() / "export.csv").string()}});
  const auto written = world.folder() / "export.zip";
  EXPECT_EQ(result["filePath"], written.string());
  EXPECT_EQ(result["exportedItems"], 4);
  // textItems counts the rich text item too: two texts (one plain, one rich), one image and one
  // file make the four exported items. richTextItems tells how many of the two are rich.
  EXPECT_EQ(result["textItems"], 2);
  EXPECT_EQ(result["richTextItems"], 1);
  EXPECT_EQ(result["imageItems"], 1);
  EXPECT_EQ(result["fileItems"], 1);
  EXPECT_EQ(result["imageFiles"], 1);
  EXPECT_EQ(result["totalBytes"], std::filesystem::file_size(written));

  const Json summary = run_oracle({oracle("backup_archive_check.py").string(), "portable", written.string()});
  // Stops the test on a wrong row count, because the checks below index rows 0 to 3: text, rich
  // text, files, image.
  ASSERT_EQ(summary["rows"].size(), 4u);
  const Json& text = summary["rows"][0];
  EXPECT_EQ(text["type"], "text");
  EXPECT_EQ(text["content"], "plain, \"quoted\"\nsecond line");
  const Json& rich = summary["rows"][1];
  EXPECT_EQ(rich["content"], "rich plain");
  EXPECT_EQ(rich["has_html"], "true");
  EXPECT_EQ(rich["has_rtf"], "false");
  // Several paths share one CSV field, parted by a newline, while the content column of a file
  // item stays empty.
  EXPECT_EQ(summary["rows"][2]["file_paths"], "/tmp/a folder/report.txt\n/tmp/b.txt");
  EXPECT_EQ(summary["rows"][2]["content"], "");
  EXPECT_TRUE(summary["rows"][3]["image_file"].get<std::string>().starts_with("images/image_"));
  EXPECT_EQ(summary["readme"][3], "Scope: all");
}

TEST(PortableExport, TheReadmeNamesTheScopeAndAnImageScopeHoldsImagesOnly) {
  BackupWorld world;
  world.fill_one_of_each();
  // An upper-case extension already counts as a zip name, so the path is used as given and gets no
  // second .zip.
  const auto path = world.folder() / "images.ZIP";
  const Json result = world.ok("export_history_portable", {{"scope", "image"}, {"filePath", path.string()}});
  EXPECT_EQ(result["filePath"], path.string());
  const Json summary = run_oracle({oracle("backup_archive_check.py").string(), "portable", path.string()});
  EXPECT_EQ(summary["readme"][3], "Scope: image");
  ASSERT_EQ(summary["rows"].size(), 1u);
  EXPECT_EQ(summary["rows"][0]["type"], "image");
  // history.csv, README.txt and the one image file.
  EXPECT_EQ(summary["entries"].size(), 3u);
}

TEST(PortableExport, AnEmptyScopeHoldsTheHeaderLineAndTheReadme) {
  BackupWorld world;
  const auto path = world.folder() / "empty.zip";
  const Json result = world.ok("export_history_portable", {{"scope", "text"}, {"filePath", path.string()}});
  // Having nothing to export is a success with a count of zero, and the archive is still written.
  EXPECT_EQ(result["exportedItems"], 0);
  const Json summary = run_oracle({oracle("backup_archive_check.py").string(), "portable", path.string()});
  EXPECT_TRUE(summary["rows"].empty());
  EXPECT_EQ(summary["entries"], Json({"history.csv", "README.txt"}));
}

// A quote inside a value is doubled before the whole is wrapped in quotes, so the two quotes
// around hi become four and the field gains two more. A lone carriage return counts as a line
// break. Outer spaces, tabs and a leading equals sign cause no quoting and pass through unchanged.
TEST(PortableExport, AValueIsQuotedOnlyWhenItHoldsACommaAQuoteOrALineBreak) {
  struct Case {
    std::string content;
    std::string written;
  } cases[] = {
      {"plain text", "plain text"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\ronly", "\"cr\ronly\""},
      {" spaced ", " spaced "},
      {"tab\there", "tab\there"},
      {"=SUM(A1)", "=SUM(A1)"},
  };
  for (const auto& c : cases) {
    HistoryBackupItem item;
    item.content = c.content;
    item.content_hash = "h";
    item.created_at = item.last_copied_at = "t";
    const std::string csv = write_history_csv({item});
    // The output opens with the UTF-8 byte order mark, and each record ends in CRLF, the last one
    // included. A line break inside a value keeps its own form, as the "two\nlines" case shows.
    const std::string header =
        "\xEF\xBB\xBFtype,content,has_html,has_rtf,file_paths,image_file,created_at,last_copied_at,pinned,"
        "content_hash\r\n";
    EXPECT_EQ(csv, header + "text," + c.written + ",false,false,,,t,t,false,h\r\n") << c.content;
  }
  // For a file item the content text does not reach the CSV, only the paths do. The pinned column
  // says true for a set pinned_at instead of repeating its text.
  HistoryBackupItem files;
  files.item_kind = ClipboardItemKind::file;
  files.content = "ignored";
  HistoryBackupFileItem a, b;
  a.file_path = "/a.txt";
  b.file_path = "/b.txt";
  files.file_items = {a, b};
  files.pinned_at = "p";
  HistoryBackupItem one = files;
  one.file_items.resize(1);
  const std::string csv = write_history_csv({files, one});
  // The leading line break ties the match to the start of a record. Two paths are quoted because
  // of the newline that joins them; the single path below has none and stays bare.
  EXPECT_NE(csv.find("\r\nfile,,false,false,\"/a.txt\n/b.txt\",,,,true,\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\r\nfile,,false,false,/a.txt,,,,true,\r\n"), std::string::npos) << csv;
}

// Runs `write` in a child whose files may not grow past `limit` bytes; the
// child's exit code is the error kind it met (0 for success).
int with_file_size_limit(rlim_t limit, const std::function<int()>& write) {
  // The limit is set in a child because it holds for a whole process; the parent stays free to
  // write the large archive at the end of the test below.
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // a refused write answers EFBIG instead
    rlimit cap{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &cap);
    ::_exit(write());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // An exit status carries only 8 bits, so codes must stay small. -1 means the child did not exit
  // by itself, for example because a signal ended it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ExportWriting, AWriteThatFailsPartWayLeavesTheOldFileByteForByte) {
  test_support::TempDir dir;
  const std::string old_bytes = "an older backup that must survive";
  // Four times the 64 KiB limit used below. A run of one letter would compress to far less than
  // that, so the failure relies on the archive storing its entries uncompressed.
  const std::string big(256 * 1024, 'x');
  std::vector<ArchiveEntry> entries = {{"manifest.json", "{}"}, {"items.json", big}};
  const auto zip_path = dir / "history.marloventbackup";
  const auto sealed_path = dir / "sealed.marloventbackup";
  for (const auto& path : {zip_path, sealed_path}) {
    std::ofstream(path, std::ios::binary) << old_bytes;
  }
  // The offset of 10 keeps an error kind whose value is 0 apart from the 0 that means success.
  const auto kind_code = [](const HistoryBackupError& error) { return 10 + static_cast<int>(error.kind()); };
  EXPECT_EQ(with_file_size_limit(64 * 1024,
                                 [&] {
                                   auto written = write_zip_file(zip_path, entries, ExistingDestination::Replace);
                                   return written ? 0 : kind_code(written.error());
                                 }),
            10 + static_cast<int>(HistoryBackupError::Kind::Io));
  EXPECT_EQ(with_file_size_limit(64 * 1024,
                                 [&] {
                                   auto written = write_file_replacing(sealed_path, big);
                                   return written ? 0 : 1;
                                 }),
            1);
  for (const auto& path : {zip_path, sealed_path}) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old_bytes) << path;
  }
  // Nothing of the failed writes is left beside them.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 2u);
  // Without the limit the same write replaces the file.
  ASSERT_TRUE(write_zip_file(zip_path, entries, ExistingDestination::Replace).has_value());
  // The archive is larger than its biggest entry, which holds only while entries are stored
  // without compression.
  EXPECT_GT(std::filesystem::file_size(zip_path), big.size());
}

}  // namespace
}  // namespace marlovent::backup
