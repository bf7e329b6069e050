#pragma once

#include <cstdint>
#include "core/expected.h"
#include <filesystem>
#include <string>
#include <string_view>

#include "core/percent_decode.h"

namespace marlovent::host {

enum class AssetRefusal : std::uint8_t {
  // Bad percent-encoding, NUL, a ".." component, a relative path.
  BadPath,
  // Canonical path outside the three folders, or not a regular file.
  OutOfScope,
  // A file in scope that is not served: a link (symbolic or hard), or one
  // of the store's own files.
  NotServed,
  Missing,
};

// The files the page may load by path: regular files under
// <data>/clipboard-images/, <data>/collection-images/ and
// <data>/clipboard-drag-temp/, at any depth, after links are resolved.
class AssetScope {
 public:
  explicit AssetScope(std::filesystem::path data_dir);

  // `encoded` is the URL's path part after the route prefix: the page's
  // encodeURIComponent of an absolute path. Decoded exactly once.
  core::Expected<std::filesystem::path, AssetRefusal> resolve(std::string_view encoded) const;
  // The same for a path already decoded.
  core::Expected<std::filesystem::path, AssetRefusal> resolve_path(std::string_view path) const;

  // The bytes of a resolved file, read the one way both hosts serve assets.
  core::Expected<std::string, AssetRefusal> read(const std::filesystem::path& resolved) const;

 private:
  std::filesystem::path data_dir_;
};

using core::percent_decode;

}  // namespace marlovent::host
