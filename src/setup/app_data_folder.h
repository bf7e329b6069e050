#pragma once

#include "core/expected.h"
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell_open.h"

namespace marlovent::shell {

inline constexpr std::string_view kDataFolderUnresolvedText = "アプリデータフォルダを確認できませんでした";
inline constexpr std::string_view kDataFolderCreateFailedText = "アプリデータフォルダを作成できませんでした";
inline constexpr std::string_view kDataFolderOpenFailedText = "アプリデータフォルダを開けませんでした";

// Finds the application data folder; none when the environment names none.
using DataFolderResolver = std::function<std::optional<std::filesystem::path>()>;

// Resolves the folder anew on every call, creates it (0700) when it went
// missing meanwhile, and opens it in the file manager. Success means the
// file manager was started.
core::Expected<void, std::string> open_app_data_folder(platform::ShellOpen& shell, const DataFolderResolver& resolve);

}  // namespace marlovent::shell
