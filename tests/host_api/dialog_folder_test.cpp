/*
 * Checks which folder a file dialog starts in, given a suggested path and the documents and home
 * folders. A table of cases runs against real temporary folders, since the choice depends on which
 * of them exist.
 */
#include "host_api/dialog_folder.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/temp_dir.h"

namespace marlovent::host {
namespace {

TEST(DialogFolder, ABareFileNameOpensInDocumentsThenHomeNeverTheWorkingFolder) {
  const test_support::TempDir temp;
  const auto documents = temp.path() / "Documents";
  const auto home = temp.path() / "home";
  const auto elsewhere = temp.path() / "elsewhere";
  for (const auto& folder : {documents, home, elsewhere}) std::filesystem::create_directories(folder);
  // Named but never created, so it stands for a folder that is missing.
  const auto gone = temp.path() / "gone";

  struct Case {
    // Without a value, no path was suggested.
    std::optional<std::string> default_path;
    std::filesystem::path documents, home;
    // Empty when no usable folder is left, as in the last case, where the documents path is
    // relative and home is missing.
    std::optional<std::filesystem::path> expected;
  };
  const std::vector<Case> cases{
      {"marlovent-backup-20261217.json", documents, home, documents},
      {std::nullopt, documents, home, documents},
      {"marlovent-backup.json", gone, home, home},          // no documents folder
      {"marlovent-backup.json", "", home, home},            // none configured
      {"sub/backup.json", documents, home, documents},      // relative: not the working folder's sub
      {(elsewhere / "backup.json").string(), documents, home, elsewhere},
      {(gone / "backup.json").string(), documents, home, documents},  // its folder is gone
      {"backup.json", "relative/Documents", gone, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dialog_start_folder(c.default_path, c.documents, c.home), c.expected)
        << c.default_path.value_or("(none)") << " " << c.documents;
  }
}

}  // namespace
}  // namespace marlovent::host
