/*
 * Bytes given to write are encrypted into a memory buffer that is flushed to a nameless temporary
 * file, and replay decrypts that file again into a sink. One State carries the descriptor, key,
 * nonce, open cipher context and length from one call to the next. The order is create, then the
 * writes, then a single replay, which ends the encryption, takes the tag, flushes what is still
 * buffered and reads from offset zero.
 */
#include "backup/entry_spool.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "backup/backup_files.h"
#include "backup/encrypted_backup.h"

namespace marlovent::backup {
namespace {

constexpr std::size_t kPiece = std::size_t{1} << 20;

HistoryBackupError io_error() { return HistoryBackupError::io(std::error_code(errno, std::generic_category())); }
HistoryBackupError changed() { return HistoryBackupError::io(std::make_error_code(std::errc::io_error)); }

}  // namespace

struct EntrySpool::State {
  UniqueFd file;
  SecretBytes key;
  std::string nonce;
  CipherContext context;
  // Ciphertext not yet in the file. A successful write leaves less than kPiece here: with 600 KiB
  // waiting, a 1 MiB piece makes 1,624 KiB, which is flushed whole.
  std::vector<unsigned char> sealed;
  // Plaintext bytes taken so far; GCM does not pad, so this is also the length of the ciphertext
  // replay must read.
  std::uint64_t size = 0;
  unsigned char tag[ENCRYPTED_BACKUP_TAG_BYTES] = {};
  bool finished = false;

  BackupResult<void> flush() {
    std::size_t done = 0;
    while (done < sealed.size()) {
      const ssize_t wrote = ::write(file.get(), sealed.data() + done, sealed.size() - done);
      if (wrote < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(io_error());
      }
      done += static_cast<std::size_t>(wrote);
    }
    sealed.clear();
    return {};
  }
};

EntrySpool::EntrySpool(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here because State is complete only in this file. A moved-from spool holds a null
// state_ and must not be written or replayed.
EntrySpool::EntrySpool(EntrySpool&&) noexcept = default;
EntrySpool& EntrySpool::operator=(EntrySpool&&) noexcept = default;
EntrySpool::~EntrySpool() = default;

std::optional<EntrySpool> EntrySpool::create(const std::filesystem::path& folder) {
  auto state = std::make_unique<State>();
  state->file = UniqueFd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  // Some filesystems have no O_TMPFILE; then a named file is made and unlinked at once, and its
  // data lives until the descriptor closes.
  if (!state->file) {
    std::string name = (folder / ".marlovent-spool-XXXXXX").string();
    state->file = UniqueFd(::mkostemp(name.data(), O_CLOEXEC));
    if (!state->file) return std::nullopt;
    ::unlink(name.c_str());
  }
  state->key.bytes().assign(32, '\0');
  state->nonce.assign(ENCRYPTED_BACKUP_NONCE_BYTES, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(state->key.bytes().data()), 32) != 1 ||
      RAND_bytes(reinterpret_cast<unsigned char*>(state->nonce.data()), static_cast<int>(state->nonce.size())) != 1) {
    return std::nullopt;
  }
  state->context = start_backup_gcm(state->key, state->nonce, /*encrypt=*/true);
  if (!state->context) return std::nullopt;
  return EntrySpool(std::move(state));
}

BackupResult<void> EntrySpool::write(std::string_view bytes) {
  State& s = *state_;
  while (!bytes.empty()) {
    const std::size_t piece = std::min(bytes.size(), kPiece);
    const std::size_t at = s.sealed.size();
    s.sealed.resize(at + piece);
    int written = 0;
    // data() is taken after the resize, which may move the buffer. One context runs through all
    // writes, so one tag covers them together.
    if (EVP_EncryptUpdate(s.context.get(), s.sealed.data() + at, &written,
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(piece)) != 1 ||
        written != static_cast<int>(piece)) {
      return std::unexpected(HistoryBackupError::encryption_failed());
    }
    s.size += piece;
    bytes.remove_prefix(piece);
    if (s.sealed.size() >= kPiece) {
      if (auto flushed = s.flush(); !flushed) return flushed;
    }
  }
  return {};
}

BackupResult<void> EntrySpool::replay(const ArchiveSink& sink) {
  State& s = *state_;
  if (s.finished) return std::unexpected(changed());
  // Set before any work, so a replay that fails cannot be run again: the encryption can be
  // finalised only once.
  s.finished = true;
  int final_written = 0;
  unsigned char rest[16];
  if (EVP_EncryptFinal_ex(s.context.get(), rest, &final_written) != 1 ||
      EVP_CIPHER_CTX_ctrl(s.context.get(), EVP_CTRL_GCM_GET_TAG, sizeof s.tag, s.tag) != 1) {
    return std::unexpected(HistoryBackupError::encryption_failed());
  }
  if (auto flushed = s.flush(); !flushed) return flushed;
  CipherContext opening = start_backup_gcm(s.key, s.nonce, /*encrypt=*/false);
  if (!opening) return std::unexpected(HistoryBackupError::encryption_failed());
  std::vector<unsigned char> in(kPiece);
  std::string plain(kPiece, '\0');
  for (std::uint64_t done = 0; done < s.size;) {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, s.size - done));
    std::size_t got = 0;
    while (got < piece) {
      // pread names its offset because the writes left the file position at the end; a read of
      // zero means the file is too short.
      const ssize_t read = ::pread(s.file.get(), in.data() + got, piece - got, static_cast<off_t>(done + got));
      if (read < 0 && errno == EINTR) continue;
      if (read <= 0) return std::unexpected(read < 0 ? io_error() : changed());
      got += static_cast<std::size_t>(read);
    }
    int written = 0;
    if (EVP_DecryptUpdate(opening.get(), reinterpret_cast<unsigned char*>(plain.data()), &written, in.data(),
                          static_cast<int>(piece)) != 1) {
      return std::unexpected(changed());
    }
    // The bytes go out before the tag is checked; a spool changed under us
    // fails the whole archive, which is then never published.
    if (auto sent = sink(std::string_view(plain).substr(0, piece)); !sent) {
      wipe_string(plain);
      return sent;
    }
    done += piece;
  }
  wipe_string(plain);
  // The expected tag must be set before the final call, which does the comparison.
  if (EVP_CIPHER_CTX_ctrl(opening.get(), EVP_CTRL_GCM_SET_TAG, sizeof s.tag, s.tag) != 1 ||
      EVP_DecryptFinal_ex(opening.get(), rest, &final_written) != 1) {
    return std::unexpected(changed());
  }
  return {};
}

}  // namespace marlovent::backup
