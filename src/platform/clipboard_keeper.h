#pragma once

// What we put on the clipboard outlives the program: at quit, a keeper of
// our own (this program run with kClipboardKeeperSwitch) takes the blocks
// we serve and serves them until another program takes the clipboard, then
// ends. Its blocks travel on its standard input; it answers one byte on its
// standard output once it owns the clipboard. Each desktop backend has its
// keeper process; starting one and the blocks' travel are shared.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clipboard.h"

namespace marlovent::platform {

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

// In the keeper: the blocks from `in` (none when they are cut short or
// empty), and the answer that it owns the clipboard now, which closes `out`.
std::optional<std::map<Fmt, std::string>> read_kept_blocks(int in);
void tell_keeper_owns(int out);

}  // namespace marlovent::platform
