/*
 * Turns a signed feed into an offered update and, on request, an installed one. check and install
 * both go through read_release, which fetches the manifest and its signature, verifies the bytes
 * with the configured key and only then parses them. check keeps nothing of what it read, so
 * install reads the feed again and accepts the caller's description only if the feed still names
 * that version. It then collects the installer in memory, verifies it with the key that verified
 * the manifest and passes it to the configured runner.
 */
#include "setup/release_updater.h"

#include <sodium.h>

#include <memory>
#include <vector>

#include "setup/minisign.h"
#include "setup/package_install.h"
#include "setup/release_manifest.h"
#include "setup/semantic_version.h"

#ifndef MARLOVENT_UPDATE_ENDPOINT
#define MARLOVENT_UPDATE_ENDPOINT ""
#endif
#ifndef MARLOVENT_UPDATE_PUBKEY
#define MARLOVENT_UPDATE_PUBKEY ""
#endif

namespace marlovent::shell {
namespace {

using platform::UpdateError;

// Bounds the fetch of the manifest's signature at 16 * 1024 = 16384 bytes; the manifest and the
// installer have limits of their own in the config.
constexpr std::size_t kMaxSignatureBytes = 16 * 1024;

// A signature inside the manifest is the signature file's text, either as
// it is or as its base64.
std::string signature_file_text(std::string_view text) {
  if (text.starts_with("untrusted comment:")) return std::string(text);
  // Base64 turns four characters into at most three bytes, so a buffer as long as the text has
  // room: 8 characters give at most 6 bytes. length then cuts off the unused tail.
  std::vector<unsigned char> out(text.size());
  std::size_t length = 0;
  if (sodium_init() < 0 ||
      sodium_base642bin(out.data(), out.size(), text.data(), text.size(), "\r\n", &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    // Text that does not decode goes on unchanged, which leaves the verdict on it to
    // verify_minisign.
    return std::string(text);
  }
  return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length));
}

// Keeps the key beside the manifest it verified, so that install checks the installer with that
// same key.
struct VerifiedRelease {
  ReleaseManifest manifest;
  MinisignPublicKey key;
};

// The manifest, only once its signature verified with our key.
core::Expected<VerifiedRelease, UpdateError> read_release(const ReleaseUpdaterConfig& config) {
  if (config.endpoint.empty()) return std::unexpected(UpdateError::NotConfigured);
  const auto key = parse_minisign_public_key(config.public_key);
  if (!key) return std::unexpected(UpdateError::NotConfigured);
  const auto body = fetch_all(config.fetch, config.endpoint, config.max_manifest_bytes);
  if (!body) return std::unexpected(UpdateError::CheckFailed);
  const auto signature = fetch_all(config.fetch, config.endpoint + ".minisig", kMaxSignatureBytes);
  if (!signature) return std::unexpected(UpdateError::CheckFailed);
  // The signature is checked over the fetched bytes as they came, before the parser sees them, so
  // no field of an unverified manifest is used.
  if (!verify_minisign(*key, *signature, *body)) return std::unexpected(UpdateError::CheckFailed);
  auto manifest = parse_release_manifest(*body);
  if (!manifest) return std::unexpected(UpdateError::CheckFailed);
  return VerifiedRelease{std::move(*manifest), *key};
}

}  // namespace

ReleaseUpdaterConfig shipped_updater_config(platform::Processes& processes) {
  ReleaseUpdaterConfig config;
  config.endpoint = MARLOVENT_UPDATE_ENDPOINT;
  config.public_key = MARLOVENT_UPDATE_PUBKEY;
  config.current_version = MARLOVENT_VERSION;
  config.installer_key = "linux-x86_64";
  config.fetch.allow_loopback_http = false;
  // Both callbacks share this one configuration, so it lives as long as either of them and the
  // readiness check asks about the same installer that later runs.
  auto installer = std::make_shared<PackageInstallerConfig>(system_package_installer(processes));
  config.installer_ready = [installer] { return package_install_ready(*installer); };
  config.run_installer = [installer](std::string_view bytes, const platform::UpdateDesc&) {
    return install_package(*installer, bytes);
  };
  return config;
}

ReleaseUpdater::ReleaseUpdater(ReleaseUpdaterConfig config) : config_(std::move(config)) {}

core::Expected<std::optional<platform::UpdateDesc>, UpdateError> ReleaseUpdater::check() {
  const auto current = parse_semantic_version(config_.current_version);
  // Parsed before the feed is read: without a readable version of our own there is nothing to
  // compare with, and no request is made.
  if (!current) return std::unexpected(UpdateError::NotConfigured);
  auto release = read_release(config_);
  if (!release) return std::unexpected(release.error());
  const ReleaseManifest& manifest = release->manifest;
  // An older or equal release (a replayed feed among them) is no update.
  if (!(manifest.version > *current)) return std::optional<platform::UpdateDesc>{};
  return std::optional<platform::UpdateDesc>(platform::UpdateDesc{
      manifest.version_text, config_.current_version, manifest.notes, manifest.date});
}

core::Expected<void, UpdateError> ReleaseUpdater::install(
    const platform::UpdateDesc& update, const std::function<void(std::size_t, std::optional<std::uint64_t>)>& on_chunk,
    const std::function<void()>& on_done) {
  // The feed is read and verified again: what gets installed is what a
  // signed manifest names now, never a description handed in.
  auto release = read_release(config_);
  // Whatever stopped read_release, NotConfigured included, is reported as DownloadFailed here;
  // only check passes the original error on.
  if (!release) return std::unexpected(UpdateError::DownloadFailed);
  const ReleaseManifest& manifest = release->manifest;
  const auto current = parse_semantic_version(config_.current_version);
  // The version is compared as text. If "0.2.0" was offered and the feed now names "0.3.0", the
  // install ends here and a new check is needed.
  if (!current || manifest.version_text != update.version || !(manifest.version > *current)) {
    return std::unexpected(UpdateError::DownloadFailed);
  }
  const auto installer = manifest.installers.find(config_.installer_key);
  if (installer == manifest.installers.end()) return std::unexpected(UpdateError::DownloadFailed);
  if (config_.installer_ready) {
    if (auto ready = config_.installer_ready(); !ready) return ready;
  }

  std::string bytes;
  // The chunks are joined in memory because the signature covers the whole installer;
  // max_installer_bytes is the limit given for the transfer.
  const auto fetched = fetch_stream(config_.fetch, installer->second.url, config_.max_installer_bytes,
                                    [&](std::string_view chunk, std::optional<std::uint64_t> announced) {
                                      bytes.append(chunk);
                                      on_chunk(chunk.size(), announced);
                                      return true;
                                    });
  if (!fetched) return std::unexpected(UpdateError::DownloadFailed);
  // Marks the end of the transfer only: verification and the installer's run come after it and can
  // still fail.
  on_done();

  if (!verify_minisign(release->key, signature_file_text(installer->second.signature), bytes)) {
    return std::unexpected(UpdateError::BadSignature);
  }
  if (!config_.run_installer) return std::unexpected(UpdateError::InstallFailed);
  // A failed run returns the runner's own error and skips on_installed, which may end the program.
  if (auto ran = config_.run_installer(bytes, update); !ran) return ran;
  if (config_.on_installed) config_.on_installed();
  return {};
}

}  // namespace marlovent::shell
