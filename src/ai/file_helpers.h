#pragma once

// File helpers the model and runtime downloads share.

#include <cstdint>
#include "core/expected.h"
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/json.h"

namespace marlovent::ai {

// Replaces `path` with `bytes` through a sibling and a rename, so a reader
// never sees half a file. Not synced: these are progress records that are
// rewritten after every read of a download.
core::Expected<void, std::error_code> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                                   unsigned mode = 0600);

// Two-space pretty JSON, as every file of these downloads is written.
std::string pretty_json(const core::Json& value);

// The whole file, or none when it cannot be read.
core::Expected<std::string, std::error_code> read_small_file(const std::filesystem::path& path,
                                                             std::size_t max_bytes = 1 << 20);

// The SHA-256 (lower-case hex) of the regular file at `path`, read without
// following a link; none when it is no such file or cannot be read.
std::optional<std::string> file_sha256_hex(const std::filesystem::path& path);

// Whether the path names a regular file (a link counts as what it points to).
bool is_file_at(const std::filesystem::path& path);

// The length of a regular file, or none.
core::Expected<std::uint64_t, std::error_code> file_length(const std::filesystem::path& path);

// The path as UTF-8 text with anything invalid replaced.
std::string path_text(const std::filesystem::path& path);

// Whole seconds since `from`, or none under one second.
std::optional<std::uint64_t> per_second(std::uint64_t bytes, std::int64_t elapsed_ns);

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);

// The bytes of the regular files below `path` (or of `path` itself). Links
// are not followed: they could lead anywhere on the disk.
std::uint64_t folder_usage_bytes(const std::filesystem::path& path);

}  // namespace marlovent::ai
