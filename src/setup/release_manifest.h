#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/updater.h"
#include "setup/semantic_version.h"

namespace marlovent::shell {

// One downloadable installer of a release.
struct ReleaseInstaller {
  // https (or, in a test configuration only, loopback http).
  std::string url{};
  // The installer's minisign signature file, as text.
  std::string signature{};
};

// The release feed's manifest, read only after its own signature verified:
//   {"version": "0.2.0", "notes": "...", "pub_date": "2026-01-02T03:04:05.5+09:00",
//    "installers": {"windows-x86_64": {"url": "...", "signature": "<minisig text>"}}}
// notes and pub_date may be absent or null; installers may lack our system.
struct ReleaseManifest {
  std::string version_text{};
  SemanticVersion version{};
  std::optional<std::string> notes{};
  std::optional<platform::ReleaseDate> date{};
  std::map<std::string, ReleaseInstaller, std::less<>> installers{};
};

// none when the text is not such a manifest (wrong types, bad version or date).
std::optional<ReleaseManifest> parse_release_manifest(std::string_view json_text);

// RFC 3339 with an offset ("Z" or ±HH:MM), up to nine fraction digits.
std::optional<platform::ReleaseDate> parse_release_date(std::string_view text);

}  // namespace marlovent::shell
