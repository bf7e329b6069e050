#include "hosts/asset_scope.h"

#include <array>
#include <optional>
#include <string>
#include <system_error>

namespace marlovent::host {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 3> kScopeFolders{"clipboard-images", "collection-images",
                                                        "clipboard-drag-temp"};

// `inner` lies below `outer`, by whole components, and is not `outer` itself.
bool strictly_inside(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return i != inner.end();
}

}  // namespace

AssetScope::AssetScope(fs::path data_dir) : data_dir_(std::move(data_dir)) {}

std::expected<fs::path, AssetRefusal> AssetScope::resolve(std::string_view encoded) const {
  const auto decoded = core::percent_decode(encoded);
  if (!decoded) return std::unexpected(AssetRefusal::BadPath);
  return resolve_path(*decoded);
}

std::expected<fs::path, AssetRefusal> AssetScope::resolve_path(std::string_view text) const {
  if (text.empty() || text.find('\0') != std::string_view::npos) return std::unexpected(AssetRefusal::BadPath);
  const fs::path requested{std::string(text)};
  if (!requested.is_absolute()) return std::unexpected(AssetRefusal::BadPath);
  for (const fs::path& part : requested) {
    if (part == "..") return std::unexpected(AssetRefusal::BadPath);
  }

  std::error_code ec;
  const fs::path base = fs::weakly_canonical(data_dir_, ec);
  if (ec) return std::unexpected(AssetRefusal::OutOfScope);
  const fs::path real = fs::canonical(requested, ec);
  if (ec) return std::unexpected(AssetRefusal::Missing);

  bool inside = false;
  for (std::string_view folder : kScopeFolders) {
    if (strictly_inside(real, base / folder)) inside = true;
  }
  if (!inside) return std::unexpected(AssetRefusal::OutOfScope);
  if (!fs::is_regular_file(real, ec) || ec) return std::unexpected(AssetRefusal::OutOfScope);
  return real;
}

}  // namespace marlovent::host
