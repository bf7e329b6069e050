#pragma once

#include "core/expected.h"
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell_open.h"

namespace marlovent::shell {

inline constexpr std::string_view kUrlRefusedText = "ブラウザで開けない形式です";
inline constexpr std::string_view kUrlOpenFailedText = "このリンクを開けませんでした";

// 1 to 5 ASCII digits whose value is at most 65535; leading zeros count.
bool is_valid_port(std::string_view text);

// The address exactly as it will be opened (trimmed of white space), or none
// when it is not a plain http or https address to a domain name or a dotted
// IPv4 address: other schemes, local paths, user information and bracketed
// hosts never reach the browser.
std::optional<std::string> browser_url(std::string_view text);

// Opens a checked address in the default browser; the error is one of the
// two texts above.
core::Expected<void, std::string> open_url_in_browser(platform::ShellOpen& shell, std::string_view url);

}  // namespace marlovent::shell
