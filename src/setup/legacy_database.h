#pragma once

#include "core/expected.h"
#include <filesystem>
#include <optional>
#include <string>

namespace marlovent::shell {

// The earlier product's database, looked up under the folder named by APPDATA.
inline constexpr const char* kLegacyDataFolder = "app.selvinora.desktop";
inline constexpr const char* kLegacyDatabaseFile = "selvinora.sqlite3";

enum class LegacyTakeOver : std::uint8_t { NotNeeded, Copied };

// When no database exists at `database_path`, `appdata` names an absolute
// folder and the earlier product's database exists under it, copies that
// database into place. The copy goes through SQLite's backup API, so rows
// still in the earlier database's write-ahead log come along; it is built
// under a temporary name and renamed, so a failed copy never leaves a
// partial database behind. The earlier database is only read.
core::Expected<LegacyTakeOver, std::string> take_over_legacy_database(const std::filesystem::path& database_path,
                                                                     const std::optional<std::filesystem::path>& appdata);

}  // namespace marlovent::shell
