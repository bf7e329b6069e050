/*
 * Turns a backup archive into a password-sealed file and back. Sealing derives a key from password
 * and salt, encrypts with AES-256-GCM, adds the tag and puts the base64 of it all into a JSON
 * envelope behind a header line. The in-memory path does this in one go; SealedBackupWriter does
 * it piece by piece through open, write and finish, in that order, with its progress kept in
 * State. Opening runs the steps backwards: header, envelope, base64, field checks, key, then
 * decryption, whose result counts only once the tag matches. Both directions set up the cipher in
 * start_backup_gcm, so key size, nonce size and associated data agree.
 */
#include "backup/encrypted_backup.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <future>
#include <memory>

#include "backup/backup_files.h"
#include "backup/backup_manifest.h"
#include "backup/backup_zip.h"
#include "backup/long_json_member.h"
#include "backup/sink_thread.h"
#include "backup/zip_stream.h"
#include "core/utf8.h"

namespace marlovent::backup {
namespace {

// A character's position is its six-bit value. The decoding table and the pair table are both
// built from this string, so its order fixes the file format in both directions.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kKeyBytes = 32;
// The cipher takes int lengths; larger archives go through in pieces.
constexpr std::size_t kCipherChunk = std::size_t{1} << 30;

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// Byte → its value in the alphabet, -1 for every other byte.
constexpr std::array<std::int8_t, 256> kBase64Values = [] {
  // Filled with -1 before the alphabet goes in, because 0 is a real value: it belongs to 'A'.
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return values;
}();

// The cast matters where char is signed: a byte above 127 would otherwise index in front of the
// table.
int base64_value(char c) { return kBase64Values[static_cast<unsigned char>(c)]; }

// Runs `data` through an initialised context into `out`.
bool cipher_update(EVP_CIPHER_CTX* context, std::string_view data, std::string& out, bool encrypt) {
  // Output goes behind what `out` already holds; seal() relies on this, as up to two sealed bytes
  // may still be waiting there. GCM gives one byte out for each byte in, so the room needed is
  // known before the first call.
  std::size_t done = 0;
  const std::size_t start = out.size();
  out.resize(start + data.size());
  while (done < data.size()) {
    const std::size_t piece = std::min(kCipherChunk, data.size() - done);
    int written = 0;
    auto* target = reinterpret_cast<unsigned char*>(out.data() + start + done);
    const int ok = encrypt ? EVP_EncryptUpdate(context, target, &written, bytes_of(data.substr(done)),
                                               static_cast<int>(piece))
                           : EVP_DecryptUpdate(context, target, &written, bytes_of(data.substr(done)),
                                               static_cast<int>(piece));
    // A count other than the piece's length would leave a gap of zero bytes in the output, so it
    // is treated as a failure. `out` keeps its enlarged size then, and the callers give up with an
    // error.
    if (ok != 1 || written != static_cast<int>(piece)) return false;
    done += piece;
  }
  return true;
}

BackupResult<std::string> random_bytes(std::size_t count) {
  std::string out(count, '\0');
  // Any result but 1 means the bytes must not be used; going on would seal under the zero-filled
  // string.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
    return std::unexpected(HistoryBackupError::encryption_failed());
  }
  return out;
}

}  // namespace

// The ciphertext is taken from the text when it is plain, and the parser
// reads the rest with the same rules.
BackupResult<EncryptedHistoryBackupEnvelope> read_backup_envelope(std::string_view text) {
  // Without a split the parser gets the whole text, so an envelope the splitter does not take
  // apart is still read, only by the slower way.
  auto split = split_long_json_member(text, "ciphertext");
  auto value = parse_backup_json(split ? std::string_view(split->rest) : text);
  if (!value) return std::unexpected(std::move(value.error()));
  // One message for a value that is no object and for any field that is missing, of the wrong type
  // or out of range.
  const auto bad = [] { return std::unexpected(HistoryBackupError::json("not a backup envelope")); };
  if (!value->is_object()) return bad();
  EncryptedHistoryBackupEnvelope envelope;
  const auto text_field = [&](const char* key, std::string& out) {
    const auto found = value->find(key);
    if (found == value->end() || !found->is_string()) return false;
    out = found->get<std::string>();
    return true;
  };
  const auto number_field = [&](const char* key, std::uint32_t& out) {
    const auto found = value->find(key);
    // A negative number or one with a fraction is not unsigned and is refused. The range is
    // checked on 64 bits before narrowing: 4294967296 would otherwise become 0.
    if (found == value->end() || !found->is_number_unsigned() || found->get<std::uint64_t>() > UINT32_MAX) {
      return false;
    }
    out = static_cast<std::uint32_t>(found->get<std::uint64_t>());
    return true;
  };
  if (!text_field("app", envelope.app) || !number_field("formatVersion", envelope.format_version) ||
      !text_field("algorithm", envelope.algorithm) || !text_field("kdf", envelope.kdf) ||
      !number_field("iterations", envelope.iterations) || !text_field("salt", envelope.salt) ||
      !text_field("nonce", envelope.nonce) || !text_field("ciphertext", envelope.ciphertext)) {
    return bad();
  }
  // Set last, since the loop of field checks above has just filled this field from the parsed
  // rest, which needs a ciphertext string of its own even after a split.
  if (split) envelope.ciphertext = split->value;
  return envelope;
}

// Defined here because the header only forward-declares the context type. Freeing a context also
// clears the key material inside it.
void CipherContextFree::operator()(evp_cipher_ctx_st* context) const { EVP_CIPHER_CTX_free(context); }

CipherContext start_backup_gcm(const SecretBytes& key, std::string_view nonce, bool encrypt) {
  CipherContext context(EVP_CIPHER_CTX_new());
  // OpenSSL takes key and nonce as bare pointers and would read past a short buffer, so both
  // lengths are settled before either is handed over.
  if (!context || key.view().size() != kKeyBytes || nonce.size() != ENCRYPTED_BACKUP_NONCE_BYTES) return nullptr;
  const auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
  // Three steps in a fixed order: the cipher alone, then the nonce length, then key and nonce
  // together. The length has to be known before the nonce is read.
  if (init(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      init(context.get(), nullptr, nullptr, bytes_of(key.view()), bytes_of(nonce)) != 1) {
    return nullptr;
  }
  // A null output pointer marks these bytes as associated data: covered by the tag but neither
  // encrypted nor stored. They must go in before the first byte of content, and the same on both
  // sides, or the tag will not match on opening.
  int aad_written = 0;
  const auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
  if (update(context.get(), nullptr, &aad_written, bytes_of(ENCRYPTED_BACKUP_AAD),
             static_cast<int>(ENCRYPTED_BACKUP_AAD.size())) != 1) {
    return nullptr;
  }
  return context;
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.wipe(); }

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    // The old bytes are overwritten before the string's move can free or reuse their buffer. The
    // self-check above keeps an object assigned to itself from wiping its own content.
    wipe();
    bytes_ = std::move(other.bytes_);
    other.wipe();
  }
  return *this;
}

SecretBytes::~SecretBytes() { wipe(); }

void SecretBytes::wipe() { wipe_string(bytes_); }

void wipe_string(std::string& text) {
  // OPENSSL_cleanse is not optimised away as a plain memset before a release may be. It covers
  // size() bytes, so it has to run before clear(), and before a caller shortens a string that
  // holds a secret.
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

bool is_blank_password(std::string_view password) { return core::trim_unicode_whitespace(password).empty(); }

core::Json to_json_value(const EncryptedHistoryBackupEnvelope& envelope) {
  // The names are the ones read_backup_envelope looks up, so a change here needs one there.
  // SealedBackupWriter::open also searches the printed text for the "ciphertext" key with an empty
  // value.
  core::Json out = core::Json::object();
  out["app"] = envelope.app;
  out["formatVersion"] = envelope.format_version;
  out["algorithm"] = envelope.algorithm;
  out["kdf"] = envelope.kdf;
  out["iterations"] = envelope.iterations;
  out["salt"] = envelope.salt;
  out["nonce"] = envelope.nonce;
  out["ciphertext"] = envelope.ciphertext;
  return out;
}

namespace {

// Every 12 bits as their two characters: a group of three bytes is two
// lookups, which runs at twice the speed of four.
const std::array<char, 2 * 4096>& base64_pairs() {
  // Built on the first call and only read afterwards; initialising a local static is thread-safe,
  // so sealing may run on any thread.
  static const std::array<char, 2 * 4096> pairs = [] {
    std::array<char, 2 * 4096> out{};
    // The upper six bits pick the first character, the lower six the second: 77 is 1 and 13, which
    // gives "BN".
    for (std::size_t i = 0; i < 4096; ++i) {
      out[2 * i] = kAlphabet[i >> 6];
      out[2 * i + 1] = kAlphabet[i & 63];
    }
    return out;
  }();
  return pairs;
}

}  // namespace

void append_base64(std::string& out, std::string_view bytes) {
  // Written through a pointer into the text sized once: appending a
  // character at a time cost more than sealing the same bytes.
  const std::size_t start = out.size();
  // Each started group of three bytes takes four characters: 3 bytes give 4, and 4 bytes give 6 /
  // 3 * 4 = 8.
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  char* to = out.data() + start;
  const auto byte = [&](std::size_t i) { return std::uint32_t{static_cast<unsigned char>(bytes[i])}; };
  const char* pairs = base64_pairs().data();
  std::size_t i = 0;
  // Six bytes at a time from one load: their 48 bits are four pairs.
  for (; i + 8 <= bytes.size(); i += 6) {
    // Eight bytes are loaded though six are used, hence the loop's bound of i + 8: with six or
    // seven bytes left the load would run past the end, and the next loop takes them. memcpy
    // allows any alignment.
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + i, sizeof word);
    // Puts the first byte into the top bits, so that the shifts below hold on either byte order.
    // They take bits 52 to 63, 40 to 51, 28 to 39 and 16 to 27; the lowest 16 bits are the two
    // extra bytes, which the next round loads again.
    if constexpr (std::endian::native == std::endian::little) word = std::byteswap(word);
    std::memcpy(to, pairs + 2 * ((word >> 52) & 0xFFF), 2);
    std::memcpy(to + 2, pairs + 2 * ((word >> 40) & 0xFFF), 2);
    std::memcpy(to + 4, pairs + 2 * ((word >> 28) & 0xFFF), 2);
    std::memcpy(to + 6, pairs + 2 * ((word >> 16) & 0xFFF), 2);
    to += 8;
  }
  for (; i + 3 <= bytes.size(); i += 3) {
    // "Man" is 0x4D616E: the upper half 0x4D6 gives "TW", the lower half 0x16E gives "Fu".
    const std::uint32_t group = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    std::memcpy(to, pairs + 2 * (group >> 12), 2);
    std::memcpy(to + 2, pairs + 2 * (group & 0xFFF), 2);
    to += 4;
  }
  // One or two bytes may remain. The bits they do not fill stay zero, as base64_decode_canonical
  // demands: the single byte 0x4D becomes "TQ==".
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t group = byte(i) << 16;
    if (rest == 2) group |= byte(i + 1) << 8;
    *to++ = kAlphabet[(group >> 18) & 63];
    *to++ = kAlphabet[(group >> 12) & 63];
    *to++ = rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    *to++ = '=';
  }
}

std::string base64_encode_bytes(std::string_view bytes) {
  std::string out;
  append_base64(out, bytes);
  return out;
}

std::optional<std::string> base64_decode_canonical(std::string_view text) {
  // Empty text passes and decodes to an empty string. For all other text this makes sure of at
  // least four characters, so the size of the output below cannot fall under zero.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // At most two "=" count as padding, and only at the very end. "TQ==" has two, so its output is 4
  // / 4 * 3 - 2 = 1 byte.
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  // Written into its final size: a sealed backup's text runs to tens of
  // megabytes, and growing the output a byte at a time cost more than the
  // cipher.
  std::string out(text.size() / 4 * 3 - padding, '\0');
  char* target = out.data();
  for (std::size_t i = 0; i < text.size(); i += 4) {
    // Only the last group may be padded. An "=" in any other place is looked up like a data
    // character, gets -1 and is refused, which also settles "====".
    const bool last = i + 4 == text.size();
    const std::size_t data_chars = last ? 4 - padding : 4;
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      int value = 0;
      if (j < data_chars) {
        value = base64_value(text[i + j]);
        if (value < 0) return std::nullopt;
      } else if (text[i + j] != '=') {
        return std::nullopt;
      }
      // Padding shifts in zeros, so the data bits sit at the same places in a short group as in a
      // full one.
      group = (group << 6) | static_cast<std::uint32_t>(value);
    }
    *target++ = static_cast<char>((group >> 16) & 0xFF);
    if (data_chars >= 3) *target++ = static_cast<char>((group >> 8) & 0xFF);
    if (data_chars == 4) *target++ = static_cast<char>(group & 0xFF);
    // Bits that no output byte carries must be zero in canonical text.
    if (data_chars == 2 && (group & 0xFFFF) != 0) return std::nullopt;
    // "TWE=" gives 0x4D6100 and passes; "TWF=" gives 0x4D6140, whose spare bits are set. Both
    // would yield the same two bytes, so without these checks one content could have several
    // texts.
    if (data_chars == 3 && (group & 0xFF) != 0) return std::nullopt;
  }
  return out;
}

BackupResult<SecretBytes> derive_backup_key(std::string_view password, std::string_view salt,
                                            std::uint32_t iterations) {
  // The upper bound keeps the cast to int below from turning the count negative.
  if (iterations == 0 || iterations > static_cast<std::uint32_t>(INT_MAX)) {
    return std::unexpected(HistoryBackupError::invalid_backup());
  }
  // The key is written straight into a SecretBytes already at full length, since OpenSSL fills it
  // through a pointer. On the error path the buffer is wiped like any other.
  SecretBytes key;
  key.bytes().assign(kKeyBytes, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), bytes_of(salt),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                        static_cast<int>(kKeyBytes), reinterpret_cast<unsigned char*>(key.bytes().data())) != 1) {
    return std::unexpected(HistoryBackupError::encryption_failed());
  }
  return key;
}

BackupResult<std::string> seal_backup_archive(const SecretBytes& key, std::string_view nonce,
                                              std::string_view plaintext) {
  CipherContext context = start_backup_gcm(key, nonce, /*encrypt=*/true);
  if (!context) return std::unexpected(HistoryBackupError::encryption_failed());
  std::string sealed;
  // Leaves room for the tag, so that appending it does not copy the whole ciphertext to a new
  // buffer.
  sealed.reserve(plaintext.size() + ENCRYPTED_BACKUP_TAG_BYTES);
  if (!cipher_update(context.get(), plaintext, sealed, /*encrypt=*/true)) {
    return std::unexpected(HistoryBackupError::encryption_failed());
  }
  // The final call produces no bytes in GCM; the tag array only serves as the output buffer it
  // asks for. The tag can be fetched only after that call.
  int final_written = 0;
  unsigned char tag[ENCRYPTED_BACKUP_TAG_BYTES];
  if (EVP_EncryptFinal_ex(context.get(), tag, &final_written) != 1 || final_written != 0 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, sizeof tag, tag) != 1) {
    return std::unexpected(HistoryBackupError::encryption_failed());
  }
  sealed.append(reinterpret_cast<const char*>(tag), sizeof tag);
  return sealed;
}

std::optional<std::string> open_backup_ciphertext(const SecretBytes& key, std::string_view nonce,
                                                  std::string_view sealed) {
  // Works on a copy, so the caller's bytes stay as they are. The temporary string picks the
  // overload below, not this one again.
  return open_backup_ciphertext(key, nonce, std::string(sealed));
}

std::optional<std::string> open_backup_ciphertext(const SecretBytes& key, std::string_view nonce,
                                                  std::string&& sealed) {
  // Checked before the subtraction, which would wrap round for a shorter input. Exactly the tag's
  // length is allowed and means an empty archive. From here on the caller's string is spent: it
  // loses its tag at least.
  if (sealed.size() < ENCRYPTED_BACKUP_TAG_BYTES) return std::nullopt;
  // Decrypted where it lies: a second buffer of tens of megabytes cost its
  // size in memory and, page by page, more time than the cipher.
  const std::size_t body = sealed.size() - ENCRYPTED_BACKUP_TAG_BYTES;
  std::array<char, ENCRYPTED_BACKUP_TAG_BYTES> tag{};
  // The tag is copied out first, as it lies behind the new end of the string.
  std::copy_n(std::as_const(sealed).data() + body, tag.size(), tag.begin());
  sealed.resize(body);
  CipherContext context = start_backup_gcm(key, nonce, /*encrypt=*/false);
  if (!context) return std::nullopt;
  bool opened = true;
  for (std::size_t done = 0; opened && done < body;) {
    const std::size_t piece = std::min(kCipherChunk, body - done);
    // Input and output are the same address, which GCM permits; buffers that overlap only in part
    // would not do.
    auto* at = reinterpret_cast<unsigned char*>(sealed.data() + done);
    int written = 0;
    opened = EVP_DecryptUpdate(context.get(), at, &written, at, static_cast<int>(piece)) == 1 &&
             written == static_cast<int>(piece);
    done += piece;
  }
  // The tag has to be set before the final call, which compares it with the one computed over
  // associated data and ciphertext. Until that call succeeds the decrypted bytes are unproven.
  // `rest` is only the buffer the call asks for.
  int final_written = 0;
  unsigned char rest[16];
  if (!opened ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(context.get(), rest, &final_written) != 1) {
    // Nothing of an unauthenticated plaintext leaves this function.
    wipe_string(sealed);
    return std::nullopt;
  }
  return std::move(sealed);
}

BackupResult<std::string> encrypted_backup_file_bytes(std::string_view archive, std::string_view password,
                                                      std::string_view salt, std::string_view nonce) {
  auto key = derive_backup_key(password, salt, ENCRYPTED_BACKUP_ITERATIONS);
  if (!key) return std::unexpected(std::move(key.error()));
  auto sealed = seal_backup_archive(*key, nonce, archive);
  if (!sealed) return std::unexpected(std::move(sealed.error()));
  // The fields not set here keep their defaults, which are the very values check_backup_envelope
  // compares against.
  EncryptedHistoryBackupEnvelope envelope;
  envelope.salt = base64_encode_bytes(salt);
  envelope.nonce = base64_encode_bytes(nonce);
  envelope.ciphertext = base64_encode_bytes(*sealed);
  auto text = pretty_backup_json(to_json_value(envelope));
  if (!text) return std::unexpected(std::move(text.error()));
  std::string out;
  out.reserve(ENCRYPTED_BACKUP_HEADER.size() + text->size());
  out += ENCRYPTED_BACKUP_HEADER;
  out += *text;
  return out;
}

namespace {

// Sealed bytes go out as base64 in whole groups of three; what is left
// over waits for the next piece or the tag.
constexpr std::size_t kSealPiece = std::size_t{3} << 18;

}  // namespace

// What may be handed over before the key is derived: the manifest and the
// headers ahead of items.json, which is made once to settle its CRC-32 while
// the key is derived.
constexpr std::size_t kHeldBeforeKey = std::size_t{64} << 10;

// Has two phases, told apart by `context`. While it is null, plain bytes collect in `held`; once
// it is set, `held` is no longer used and everything goes through `sealed` and `text` into `file`.
struct SealedBackupWriter::State {
  std::future<BackupResult<SecretBytes>> key;  // derived on a thread of its own
  std::string nonce;
  CipherContext context;  // once the key is there
  SecretBytes held;       // bytes handed over before that
  StagedFile file;
  std::string tail;    // the envelope's text after the ciphertext's opening quote
  std::string sealed;  // sealed bytes not yet a whole base64 group
  std::string text;    // their base64, kept to be filled again
};

SealedBackupWriter::SealedBackupWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
SealedBackupWriter::SealedBackupWriter(SealedBackupWriter&&) noexcept = default;
// Stands here because State is incomplete in the header. A writer dropped before its key was taken
// waits for the derivation to end, since a future from std::async blocks in its destructor.
SealedBackupWriter::~SealedBackupWriter() = default;

BackupResult<SealedBackupWriter> SealedBackupWriter::open(const std::filesystem::path& path,
                                                          std::string_view password, std::string_view salt,
                                                          std::string_view nonce) {
  // Tested up front, so that a wrong nonce fails before a file is created or a thread started, not
  // when the cipher is set up.
  if (nonce.size() != ENCRYPTED_BACKUP_NONCE_BYTES) return std::unexpected(HistoryBackupError::encryption_failed());
  // The envelope's text around its ciphertext, which is written between the
  // two quotes as it is sealed, never whole in memory.
  EncryptedHistoryBackupEnvelope envelope;
  envelope.salt = base64_encode_bytes(salt);
  envelope.nonce = base64_encode_bytes(nonce);
  auto text = pretty_backup_json(to_json_value(envelope));
  if (!text) return std::unexpected(std::move(text.error()));
  // The ciphertext is still empty here, so the printed envelope holds this pair. The search
  // depends on the printer's single space after the colon; base64 has no quotes, so salt and nonce
  // cannot match it.
  const std::size_t quotes = text->find("\"ciphertext\": \"\"");
  if (quotes == std::string::npos) return std::unexpected(HistoryBackupError::json("no ciphertext in the envelope"));
  // Points at the closing quote: for a match at 100 it is 100 + 15 = 115. The text before it goes
  // out now, the rest is kept as `tail` for finish().
  const std::size_t open_quote = quotes + std::string_view("\"ciphertext\": \"").size();
  auto file = StagedFile::create(path);
  if (!file) return std::unexpected(HistoryBackupError::io(file.error()));
  const std::string head = std::string(ENCRYPTED_BACKUP_HEADER) + text->substr(0, open_quote);
  if (auto wrote = file->write(head); !wrote) return std::unexpected(HistoryBackupError::io(wrote.error()));
  // The derivation takes as long as reading a large history once; it runs
  // while the archive's first part is made.
  auto key = std::async(std::launch::async, [password = SecretBytes(password), salt = std::string(salt)] {
    // Uses copies of its own, since the caller's views may end before the thread does. The copy of
    // the password is wiped along with the lambda.
    return derive_backup_key(password.view(), salt, ENCRYPTED_BACKUP_ITERATIONS);
  });
  // The initialisers go by position and must follow the order of State's fields. The null context
  // marks the key as still to come.
  auto state = std::unique_ptr<State>(
      new State{std::move(key), std::string(nonce), nullptr, {}, std::move(*file), text->substr(open_quote), {}, {}});
  return SealedBackupWriter(std::move(state));
}

BackupResult<void> SealedBackupWriter::start_cipher() {
  // get() blocks until the key is there and empties the future, so this may run only once for a
  // writer. After an error the writer is to be dropped, not written to again.
  auto key = state_->key.get();
  if (!key) return std::unexpected(std::move(key.error()));
  state_->context = start_backup_gcm(*key, state_->nonce, /*encrypt=*/true);
  if (!state_->context) return std::unexpected(HistoryBackupError::encryption_failed());
  // Moved into a local so that the held plain bytes are wiped on return. They are sealed before
  // the piece that brought about the start, which keeps the archive in order.
  const SecretBytes held = std::move(state_->held);
  return seal(held.view());
}

BackupResult<void> SealedBackupWriter::write(std::string_view plain) {
  if (!state_->context) {
    // A wait of zero only asks whether the key is ready. As soon as it is, holding ends, however
    // little has been held.
    const bool derived = state_->key.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    // With 60 KiB held, a further 4 KiB still fits, but 8 KiB would make 68, so the call waits for
    // the key instead. Memory for plain bytes is bounded this way.
    if (!derived && state_->held.view().size() + plain.size() <= kHeldBeforeKey) {
      state_->held.bytes().append(plain);
      return {};
    }
    if (auto started = start_cipher(); !started) return started;
  }
  return seal(plain);
}

BackupResult<void> SealedBackupWriter::seal(std::string_view plain) {
  // An empty piece does nothing. substr cuts the last round to what is left.
  for (std::size_t done = 0; done < plain.size(); done += kSealPiece) {
    if (!cipher_update(state_->context.get(), plain.substr(done, kSealPiece), state_->sealed, /*encrypt=*/true)) {
      return std::unexpected(HistoryBackupError::encryption_failed());
    }
    // Only whole groups of three are encoded, because padding may stand only at the very end of
    // the ciphertext. With 2 bytes left over, a full piece makes 786434; 786432 go out and 2 wait
    // again.
    const std::size_t whole = state_->sealed.size() / 3 * 3;
    state_->text.clear();
    append_base64(state_->text, std::string_view(state_->sealed).substr(0, whole));
    if (auto wrote = state_->file.write(state_->text); !wrote) {
      return std::unexpected(HistoryBackupError::io(wrote.error()));
    }
    state_->sealed.erase(0, whole);
  }
  return {};
}

BackupResult<std::uint64_t> SealedBackupWriter::finish() {
  // An archive small enough to have been held entirely gets its key only now; this waits for it
  // and seals the held bytes.
  if (!state_->context) {
    if (auto started = start_cipher(); !started) return std::unexpected(std::move(started.error()));
  }
  int final_written = 0;
  unsigned char tag[ENCRYPTED_BACKUP_TAG_BYTES];
  if (EVP_EncryptFinal_ex(state_->context.get(), tag, &final_written) != 1 || final_written != 0 ||
      EVP_CIPHER_CTX_ctrl(state_->context.get(), EVP_CTRL_GCM_GET_TAG, sizeof tag, tag) != 1) {
    return std::unexpected(HistoryBackupError::encryption_failed());
  }
  // The tag joins the 0 to 2 bytes still waiting, and this last encoding is the only one that may
  // pad: 16 bytes end in "==", 17 in "=", 18 in neither.
  state_->sealed.append(reinterpret_cast<const char*>(tag), sizeof tag);
  if (auto wrote = state_->file.write(base64_encode_bytes(state_->sealed)); !wrote) {
    return std::unexpected(HistoryBackupError::io(wrote.error()));
  }
  if (auto wrote = state_->file.write(state_->tail); !wrote) return std::unexpected(HistoryBackupError::io(wrote.error()));
  const std::uint64_t size = state_->file.size();
  if (auto published = state_->file.publish(ExistingDestination::Replace); !published) {
    return std::unexpected(HistoryBackupError::io(published.error()));
  }
  return size;
}

BackupResult<std::uint64_t> write_encrypted_backup_file(const std::filesystem::path& path, std::string_view archive,
                                                        std::string_view password, std::string_view salt,
                                                        std::string_view nonce) {
  // An archive of up to 64 KiB may be held until finish(); a larger one makes write() wait for the
  // key.
  auto writer = SealedBackupWriter::open(path, password, salt, nonce);
  if (!writer) return std::unexpected(std::move(writer.error()));
  if (auto wrote = writer->write(archive); !wrote) return std::unexpected(std::move(wrote.error()));
  return writer->finish();
}

BackupResult<SealParameters> check_backup_envelope(const EncryptedHistoryBackupEnvelope& envelope,
                                                  bool ciphertext_readable) {
  // The iteration count must equal the constant, not merely be in range. A file therefore cannot
  // set how long a derivation runs, and decrypt_backup_bytes can pass the constant on.
  if (envelope.app != BACKUP_APP_NAME || envelope.format_version != ENCRYPTED_BACKUP_FORMAT_VERSION ||
      envelope.algorithm != ENCRYPTED_BACKUP_ALGORITHM || envelope.kdf != ENCRYPTED_BACKUP_KDF ||
      envelope.iterations != ENCRYPTED_BACKUP_ITERATIONS) {
    return std::unexpected(HistoryBackupError::invalid_backup());
  }
  auto salt = base64_decode_canonical(envelope.salt);
  auto nonce = base64_decode_canonical(envelope.nonce);
  if (!salt || !nonce || !ciphertext_readable || salt->size() != ENCRYPTED_BACKUP_SALT_BYTES ||
      nonce->size() != ENCRYPTED_BACKUP_NONCE_BYTES) {
    return std::unexpected(HistoryBackupError::invalid_backup());
  }
  return SealParameters{std::move(*salt), std::move(*nonce)};
}

BackupResult<std::string> decrypt_backup_bytes(std::string_view file_bytes, const std::optional<std::string>& password) {
  // Asked before the header is looked at, so a missing password is reported even for bytes that
  // are no sealed backup.
  if (!password || is_blank_password(*password)) return std::unexpected(HistoryBackupError::password_required());
  if (!file_bytes.starts_with(ENCRYPTED_BACKUP_HEADER)) return std::unexpected(HistoryBackupError::invalid_backup());
  auto envelope = read_backup_envelope(file_bytes.substr(ENCRYPTED_BACKUP_HEADER.size()));
  if (!envelope) return std::unexpected(std::move(envelope.error()));
  auto sealed = base64_decode_canonical(envelope->ciphertext);
  // The ciphertext was decoded by the caller, so only the outcome is passed in. An undecodable one
  // fails here, which is what makes the dereference of `sealed` further down valid.
  auto parameters = check_backup_envelope(*envelope, sealed.has_value());
  if (!parameters) return std::unexpected(std::move(parameters.error()));
  auto key = derive_backup_key(*password, parameters->salt, ENCRYPTED_BACKUP_ITERATIONS);
  if (!key) return std::unexpected(std::move(key.error()));
  auto plain = open_backup_ciphertext(*key, parameters->nonce, std::move(*sealed));
  // A wrong password and altered bytes both show up as a tag that does not match, so they share
  // one error.
  if (!plain) return std::unexpected(HistoryBackupError::decryption_failed());
  return std::move(*plain);
}

BackupResult<bool> is_encrypted_history_backup(const std::filesystem::path& path) {
  auto head = read_file_prefix(path, ENCRYPTED_BACKUP_HEADER.size());
  if (!head) return std::unexpected(HistoryBackupError::io(head.error()));
  return *head == ENCRYPTED_BACKUP_HEADER;
}

BackupResult<std::string> decrypt_history_backup(const std::filesystem::path& path,
                                                 const std::optional<std::string>& password) {
  // decrypt_backup_bytes checks this too; asking here spares reading a large file for nothing.
  if (!password || is_blank_password(*password)) return std::unexpected(HistoryBackupError::password_required());
  auto bytes = read_whole_file(path);
  if (!bytes) return std::unexpected(HistoryBackupError::io(bytes.error()));
  return decrypt_backup_bytes(*bytes, password);
}

BackupResult<HistoryExportCounts> write_encrypted_history_backup(storage::ClipboardRepository& repository,
                                                                 HistoryBackupScope scope,
                                                                 const std::filesystem::path& path,
                                                                 const core::Json& settings,
                                                                 std::string_view password) {
  if (is_blank_password(password)) return std::unexpected(HistoryBackupError::password_required());
  if (!has_file_name(path)) return std::unexpected(HistoryBackupError::invalid_destination());
  // Both are drawn anew for each export. The same password thus gives a different key each time,
  // and a nonce must never serve twice under one key in GCM.
  auto salt = random_bytes(ENCRYPTED_BACKUP_SALT_BYTES);
  if (!salt) return std::unexpected(std::move(salt.error()));
  auto nonce = random_bytes(ENCRYPTED_BACKUP_NONCE_BYTES);
  if (!nonce) return std::unexpected(std::move(nonce.error()));
  remember_export_destination(repository, path);
  // The archive is sealed as it is made: no part of it lies anywhere in the
  // clear but the piece being sealed.
  auto writer = SealedBackupWriter::open(path, password, *salt, *nonce);
  if (!writer) return std::unexpected(std::move(writer.error()));
  // Nothing already sealed can be mended, so items.json is made once into a
  // spool of its own to settle its size and CRC-32, then sealed from there.
  SinkThread seals([&](std::string_view bytes) { return writer->write(bytes); });
  // Archive bytes pass from `zip` to `seals` to `writer`. The lambdas hold references, so the
  // three must be declared in this order: on an early return they are destroyed in reverse, each
  // before the one it writes to.
  ZipStream zip([&](std::string_view bytes) { return seals.write(bytes); }, {}, backup_scratch_folder(repository));
  auto counts = add_backup_archive(repository, scope, settings, zip);
  if (!counts) return std::unexpected(std::move(counts.error()));
  // The order of the three closing steps matters: the zip hands over its last bytes, the drain
  // sees them through to the writer and reports a failed write, and only then may the tag be made,
  // as it has to cover the whole archive.
  if (auto finished = zip.finish(); !finished) return std::unexpected(std::move(finished.error()));
  if (auto drained = seals.drain(); !drained) return std::unexpected(std::move(drained.error()));
  auto size = writer->finish();
  if (!size) return std::unexpected(std::move(size.error()));
  // The total is that of the published file, with header, envelope and base64, not that of the
  // archive inside.
  counts->total_bytes = *size;
  return *counts;
}

}  // namespace marlovent::backup
