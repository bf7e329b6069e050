#pragma once

// What we put on the clipboard outlives the program: at quit, a keeper of
// our own (this program run with kClipboardKeeperSwitch) takes the blocks
// we serve and serves them until another program takes the clipboard, then
// ends. Its blocks travel on its standard input; it answers one byte on its
// standard output once it owns the clipboard.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clipboard.h"

namespace marlovent::platform::x11 {

inline constexpr const char* kClipboardKeeperSwitch = "--keep-clipboard";

// The blocks as the keeper reads them: per block its format number, its
// length (8 bytes, little-endian) and its bytes.
std::string encode_kept_blocks(const std::map<Fmt, std::string>& blocks);
// None when the bytes are cut short or name a format we do not know.
std::optional<std::map<Fmt, std::string>> decode_kept_blocks(std::string_view bytes);

// Starts the keeper (`program`, or this program) with the blocks and waits
// (a few seconds at most) until it owns the clipboard; false when it could
// not start or take it.
bool start_clipboard_keeper(const std::map<Fmt, std::string>& blocks,
                            const std::optional<std::filesystem::path>& program = std::nullopt);

// The keeper process: the exit code.
int run_clipboard_keeper(int in, int out);

}  // namespace marlovent::platform::x11
