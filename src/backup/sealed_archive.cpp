#include "backup/sealed_archive.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "backup/backup_files.h"
#include "backup/encrypted_backup.h"
#include "backup/long_json_member.h"

namespace marlovent::backup {
namespace {

constexpr std::size_t kPiece = std::size_t{1} << 20;
// Other text than the ciphertext an envelope of ours never comes near.
constexpr std::size_t kMaxRestBytes = std::size_t{1} << 20;
constexpr std::size_t kBlock = 16;

std::error_code last_error() { return {errno, std::generic_category()}; }

// An unnamed file in `folder`, or a named one removed at once where the
// file system has no unnamed files.
std::optional<UniqueFd> private_scratch_file(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd) return fd;
  std::string name = (folder / ".marlovent-sealed-XXXXXX").string();
  fd = UniqueFd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) return std::nullopt;
  ::unlink(name.c_str());
  return fd;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// Exactly `size` bytes at `offset`, or false.
bool read_at(int fd, char* into, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    const ssize_t got = ::pread(fd, into, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

// Base64 text in, as it comes, the decoded bytes out to the copy. The last
// group is held back until the end, since only it may carry padding; the
// verdict is base64_decode_canonical's on the whole text.
class CiphertextCopy {
 public:
  explicit CiphertextCopy(UniqueFd fd) : fd_(std::move(fd)) {}

  void add(std::string_view chars) {
    if (!readable_ || failed_) return;
    pending_.append(chars);
    std::size_t whole = pending_.size() / 4 * 4;
    if (whole == pending_.size()) whole = whole >= 4 ? whole - 4 : 0;
    if (whole < kPiece && chars.size() > 0) return;  // decoded in pieces of a mebibyte
    decode(whole, /*last=*/false);
  }

  void finish() {
    if (!readable_ || failed_) return;
    if (pending_.size() % 4 != 0) {
      readable_ = false;
      return;
    }
    std::size_t whole = pending_.size() >= 4 ? pending_.size() - 4 : 0;
    decode(whole, /*last=*/false);
    decode(pending_.size(), /*last=*/true);
    if (readable_ && !failed_ && !write_all(fd_.get(), decoded_)) failed_ = true;
    decoded_.clear();
  }

  // The text is canonical base64 (once finished).
  bool readable() const { return readable_; }
  // The copy could not be written.
  bool failed() const { return failed_; }
  std::uint64_t size() const { return size_; }
  UniqueFd take_file() { return std::move(fd_); }

 private:
  void decode(std::size_t length, bool last) {
    if (length == 0 || !readable_) return;
    const std::string_view text = std::string_view(pending_).substr(0, length);
    // Padding only ends the whole text.
    if (!last && text.back() == '=') {
      readable_ = false;
      return;
    }
    auto bytes = base64_decode_canonical(text);
    if (!bytes) {
      readable_ = false;
      return;
    }
    size_ += bytes->size();
    decoded_ += *bytes;
    pending_.erase(0, length);
    if (decoded_.size() >= kPiece) {
      if (!write_all(fd_.get(), decoded_)) failed_ = true;
      decoded_.clear();
    }
  }

  UniqueFd fd_;
  std::string pending_;
  std::string decoded_;
  std::uint64_t size_ = 0;
  bool readable_ = true;
  bool failed_ = false;
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_plain_byte(unsigned char c) { return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\'; }

// The envelope's text as it is read: the characters of its top-level
// "ciphertext" string go to the copy, everything else is kept. Whether the
// member found is the one split_long_json_member finds is settled at the
// end, on the text kept.
class EnvelopeSplit {
 public:
  explicit EnvelopeSplit(CiphertextCopy& copy) : copy_(copy) {}

  // False once this reading gives up on the envelope.
  bool add(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (in_ciphertext_) {
        std::size_t end = i;
        while (end < bytes.size() && is_plain_byte(static_cast<unsigned char>(bytes[end]))) ++end;
        copy_.add(bytes.substr(i, end - i));
        i = end;
        if (i == bytes.size()) break;
        if (bytes[i] != '"') return false;  // an escape or a byte the split does not take
        rest_ += bytes[i++];  // the closing quote
        in_ciphertext_ = false;
        found_ = true;
        continue;
      }
      const char c = bytes[i++];
      rest_ += c;
      if (in_string_) {
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '"') {
          in_string_ = false;
          if (in_key_) key_is_ciphertext_ = key_ == "ciphertext";
          in_key_ = false;
        }
        if (in_key_) key_ += c;
        continue;
      }
      if (is_json_space(c)) continue;
      const bool value_next = std::exchange(value_next_, false);
      switch (c) {
        case '"':
          if (depth_ == 1 && value_next && !found_) {
            value_at_ = rest_.size();
            in_ciphertext_ = true;
          } else {
            in_string_ = true;
            in_key_ = depth_ == 1 && expect_key_;
            key_.clear();
          }
          expect_key_ = false;
          break;
        case '{':
        case '[': expect_key_ = ++depth_ == 1 && c == '{'; break;
        case '}':
        case ']':
          if (depth_ > 0) --depth_;
          break;
        case ',': expect_key_ = depth_ == 1; break;
        case ':':
          value_next_ = depth_ == 1 && std::exchange(key_is_ciphertext_, false);
          break;
        default: break;
      }
    }
    return rest_.size() <= kMaxRestBytes;
  }

  // The text with the ciphertext's value made "", when split_long_json_member
  // finds its member just where this reading took it from.
  std::optional<std::string> rest() const {
    if (!found_ || in_ciphertext_) return std::nullopt;
    const auto member = split_long_json_member(rest_, "ciphertext");
    if (!member || !member->value.empty() || member->value.data() != rest_.data() + value_at_) return std::nullopt;
    return rest_;
  }

 private:
  CiphertextCopy& copy_;
  std::string rest_;
  std::string key_;
  std::size_t depth_ = 0;
  std::size_t value_at_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
  bool in_key_ = false;
  bool expect_key_ = false;
  bool key_is_ciphertext_ = false;
  bool value_next_ = false;
  bool in_ciphertext_ = false;
  bool found_ = false;
};

// The copy's tag checked over all of its ciphertext.
bool authentic(int fd, std::uint64_t sealed_size, const SecretBytes& key, std::string_view nonce) {
  if (sealed_size < ENCRYPTED_BACKUP_TAG_BYTES) return false;
  const std::uint64_t body = sealed_size - ENCRYPTED_BACKUP_TAG_BYTES;
  CipherContext context = start_backup_gcm(key, nonce, /*encrypt=*/false);
  if (!context) return false;
  std::vector<unsigned char> in(kPiece);
  std::vector<unsigned char> out(kPiece);
  for (std::uint64_t done = 0; done < body;) {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, body - done));
    int written = 0;
    if (!read_at(fd, reinterpret_cast<char*>(in.data()), piece, done) ||
        EVP_DecryptUpdate(context.get(), out.data(), &written, in.data(), static_cast<int>(piece)) != 1) {
      return false;
    }
    done += piece;
  }
  OPENSSL_cleanse(out.data(), out.size());
  unsigned char tag[ENCRYPTED_BACKUP_TAG_BYTES];
  int final_written = 0;
  return read_at(fd, reinterpret_cast<char*>(tag), sizeof tag, body) &&
         EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, sizeof tag, tag) == 1 &&
         EVP_DecryptFinal_ex(context.get(), out.data(), &final_written) == 1;
}

// The archive as libzip reads it: any range of the authenticated copy,
// decrypted with the seal's keystream. With a 12-byte nonce the seal's
// counter block for the archive's block i is the nonce followed by i + 2
// (big-endian, 32 bits); the tag's check bounds the archive below 2^32
// blocks, so the counter never carries into the nonce.
struct SealedSource {
  UniqueFd copy;
  SecretBytes key;
  std::string nonce;
  std::uint64_t size = 0;  // of the archive, the tag left out
  std::uint64_t position = 0;
  zip_error_t error{};
  CipherContext context{EVP_CIPHER_CTX_new()};
  std::vector<unsigned char> sealed;
  std::vector<unsigned char> plain;

  SealedSource() { zip_error_init(&error); }
  ~SealedSource() {
    if (!plain.empty()) OPENSSL_cleanse(plain.data(), plain.size());
    zip_error_fini(&error);
  }

  zip_int64_t read(void* into, zip_uint64_t wanted) {
    const std::uint64_t length = std::min<std::uint64_t>(wanted, size - std::min(size, position));
    if (length == 0) return 0;
    const std::uint64_t first_block = position / kBlock;
    const std::size_t skip = static_cast<std::size_t>(position % kBlock);
    const std::size_t span = skip + static_cast<std::size_t>(length);
    sealed.resize(span);
    plain.resize(span);
    unsigned char counter[kBlock];
    std::memcpy(counter, nonce.data(), ENCRYPTED_BACKUP_NONCE_BYTES);
    const auto block = static_cast<std::uint32_t>(first_block + 2);
    for (int i = 0; i < 4; ++i) counter[12 + i] = static_cast<unsigned char>(block >> (24 - 8 * i));
    int written = 0;
    if (!context || !read_at(copy.get(), reinterpret_cast<char*>(sealed.data()), span, first_block * kBlock) ||
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_ctr(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.view().data()), counter) != 1 ||
        EVP_DecryptUpdate(context.get(), plain.data(), &written, sealed.data(), static_cast<int>(span)) != 1 ||
        written != static_cast<int>(span)) {
      zip_error_set(&error, ZIP_ER_READ, EIO);
      return -1;
    }
    std::memcpy(into, plain.data() + skip, static_cast<std::size_t>(length));
    OPENSSL_cleanse(plain.data(), plain.size());
    position += length;
    return static_cast<zip_int64_t>(length);
  }
};

zip_int64_t sealed_source_call(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* source = static_cast<SealedSource*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN: source->position = 0; return 0;
    case ZIP_SOURCE_READ: return source->read(data, std::min<zip_uint64_t>(length, kPiece));
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
      auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source->error);
      if (stat == nullptr) return -1;
      zip_stat_init(stat);
      stat->size = source->size;
      stat->comp_size = source->size;
      stat->comp_method = ZIP_CM_STORE;
      stat->encryption_method = ZIP_EM_NONE;
      stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE: delete source; return 0;
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t at = zip_source_seek_compute_offset(source->position, source->size, data, length,
                                                            &source->error);
      if (at < 0) return -1;
      source->position = static_cast<std::uint64_t>(at);
      return 0;
    }
    case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(source->position);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default: zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

}  // namespace

BackupResult<std::optional<zip_source*>> open_sealed_archive(const std::filesystem::path& path,
                                                            const std::optional<std::string>& password,
                                                            const std::filesystem::path& scratch_folder) {
  using Opened = std::optional<zip_source*>;
  if (!password || is_blank_password(*password)) return std::unexpected(HistoryBackupError::password_required());
  auto file = open_user_file(path);
  if (!file) return std::unexpected(HistoryBackupError::io(file.error()));
  auto scratch = private_scratch_file(scratch_folder);
  if (!scratch) return Opened{};
  CiphertextCopy copy(std::move(*scratch));
  EnvelopeSplit split(copy);
  std::string head;
  std::string piece(kPiece, '\0');
  bool splitting = true;
  for (;;) {
    const ssize_t got = ::read(file->get(), piece.data(), piece.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(HistoryBackupError::io(last_error()));
    }
    if (got == 0) break;
    std::string_view bytes(piece.data(), static_cast<std::size_t>(got));
    if (head.size() < ENCRYPTED_BACKUP_HEADER.size()) {
      const std::size_t taken = std::min(bytes.size(), ENCRYPTED_BACKUP_HEADER.size() - head.size());
      head.append(bytes.substr(0, taken));
      bytes.remove_prefix(taken);
    }
    // Read on after giving up only so that an unreadable file is Io, as
    // when it is read whole.
    if (splitting && !split.add(bytes)) splitting = false;
  }
  if (head != ENCRYPTED_BACKUP_HEADER) return std::unexpected(HistoryBackupError::invalid_backup());
  copy.finish();
  const auto rest = splitting ? split.rest() : std::nullopt;
  if (!rest || copy.failed()) return Opened{};
  auto envelope = read_backup_envelope(*rest);
  if (!envelope) return std::unexpected(std::move(envelope.error()));
  auto parameters = check_backup_envelope(*envelope, copy.readable());
  if (!parameters) return std::unexpected(std::move(parameters.error()));
  auto key = derive_backup_key(*password, parameters->salt, ENCRYPTED_BACKUP_ITERATIONS);
  if (!key) return std::unexpected(std::move(key.error()));
  UniqueFd sealed = copy.take_file();
  if (!authentic(sealed.get(), copy.size(), *key, parameters->nonce)) {
    return std::unexpected(HistoryBackupError::decryption_failed());
  }
  auto* source = new SealedSource;
  source->copy = std::move(sealed);
  source->key = std::move(*key);
  source->nonce = std::move(parameters->nonce);
  source->size = copy.size() - ENCRYPTED_BACKUP_TAG_BYTES;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* zip_source = zip_source_function_create(sealed_source_call, source, &error);
  zip_error_fini(&error);
  if (zip_source == nullptr) {
    delete source;
    return std::unexpected(HistoryBackupError::zip("cannot read the archive"));
  }
  return Opened{zip_source};
}

}  // namespace marlovent::backup
