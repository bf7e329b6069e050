#pragma once

#include <cstdint>
#include "core/expected.h"
#include <filesystem>
#include <string>
#include <system_error>

namespace marlovent::images {

// The whole content of a regular file at `path`, never following a link
// there (ELOOP) and refusing anything that is not a regular file (EINVAL).
// `max_bytes` bounds what is read (EFBIG beyond it).
core::Expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                              std::uint64_t max_bytes);

}  // namespace marlovent::images
