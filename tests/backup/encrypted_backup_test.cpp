// The sealed backup: the golden vector, an independent opener and sealer,
// and every way a damaged or foreign envelope must be refused.
#include <gtest/gtest.h>

#include <fstream>

#include "backup/backup_archive.h"
#include "backup/encrypted_backup.h"
#include "support/backup_world.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace marlovent::backup {
namespace {

using core::Json;
using test_support::BackupWorld;
using test_support::oracle;
using test_support::run_oracle;

// Each refusal test compares the whole message, so rewording one in the program breaks the tests
// that name it. The first stands for an envelope whose shape or parameters do not match, the
// second for one that is well formed but does not open.
constexpr const char* kUnsupported = "対応していないバックアップ形式です";
constexpr const char* kWrongPassword = "パスワードが正しくないか、バックアップを復号できませんでした";
constexpr const char* kPasswordRequired = "暗号化バックアップのパスワードを入力してください";
// The trailing space is part of the password. One test leaves it off and expects a refusal, so
// trimming it here would make that test fail.
constexpr const char* kPassword = "pass phrase ";

// Takes two digits at a time, so "0aff" becomes the bytes 0x0a and 0xff. The bound i + 1 < size
// drops an odd last digit, and stoi throws on a pair it can read no digit from.
std::string hex_bytes(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Binary mode keeps the bytes as they are on disk. The stream is not checked, so a file that
// cannot be opened reads as an empty string.
std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncation matters because tests reuse a path: without it the tail of a longer earlier file
// would stay behind the new bytes.
void write(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Salt and nonce are passed in, which makes sealing repeatable and lets the result be compared
// byte for byte with a stored file. The steps are checked in turn: associated data, key, sealed
// file, and then the way back to the plaintext.
TEST(EncryptedBackup, TheGoldenVectorIsReproducedAndOpened) {
  const Json vector = test_support::load_json_fixture("encrypted_backup_vector.json");
  EXPECT_EQ(vector["aad"], std::string(ENCRYPTED_BACKUP_AAD));
  // Pins the length apart from the fixture, so a constant and a fixture changed together would
  // still be noticed here.
  EXPECT_EQ(ENCRYPTED_BACKUP_AAD.size(), 29u);
  const std::string salt = hex_bytes(vector["salt_hex"]);
  const std::string nonce = hex_bytes(vector["nonce_hex"]);
  const std::string plaintext = hex_bytes(vector["plaintext_hex"]);
  const std::string password = vector["password"];
  auto key = derive_backup_key(password, salt, ENCRYPTED_BACKUP_ITERATIONS);
  ASSERT_TRUE(key.has_value());
  // The key is compared on its own so that a failure tells a changed derivation from a changed
  // sealing.
  EXPECT_EQ(key->view(), hex_bytes(vector["key_hex"]));
  const auto expected = base64_decode_canonical(vector["file_base64"].get<std::string>());
  ASSERT_TRUE(expected.has_value());
  auto file = encrypted_backup_file_bytes(plaintext, password, salt, nonce);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(*file, *expected);
  auto opened = decrypt_backup_bytes(*file, password);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(*opened, plaintext);
}

// Compares two ways to the same file: the writer that seals piece by piece, and the function that
// builds the whole file in memory. With the same salt and nonce the two must agree in every byte.
TEST(EncryptedBackup, TheFileWrittenAsItIsSealedHasTheBytesOfTheWholeOne) {
  const Json vector = test_support::load_json_fixture("encrypted_backup_vector.json");
  const std::string salt = hex_bytes(vector["salt_hex"]);
  const std::string nonce = hex_bytes(vector["nonce_hex"]);
  const std::string password = vector["password"];
  test_support::TempDir dir;
  // Around the pieces the writer seals at a time (786,432 bytes), where a
  // base64 group spans two pieces or a piece and the tag.
  const std::size_t piece = std::size_t{3} << 18;
  // A piece is a multiple of 3, so a full one fills its base64 groups exactly. The sizes piece - 1
  // and piece + 1 leave 2 and 1 bytes over, and 2 * piece + 2 leaves 2 after two full pieces. The
  // sizes 0, 1 and 2 never fill a group with archive bytes.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2}, piece - 1, piece, piece + 1,
                                 2 * piece + 2}) {
    std::string archive(size, '\0');
    // The pattern repeats after 896 bytes, which does not divide a piece, so the second piece does
    // not start like the first and a piece taken twice would show.
    for (std::size_t i = 0; i < size; ++i) archive[i] = static_cast<char>(i * 131 + i / 7);
    const auto path = dir.path() / "sealed.marloventbackup";
    const auto written = write_encrypted_backup_file(path, archive, password, salt, nonce);
    ASSERT_TRUE(written.has_value()) << size;
    const auto whole = encrypted_backup_file_bytes(archive, password, salt, nonce);
    ASSERT_TRUE(whole.has_value());
    const std::string file = read(path);
    EXPECT_EQ(file, *whole) << size;
    // The writer answers the size of the finished file, header and base64 included, not the size
    // of the archive it was given.
    EXPECT_EQ(*written, file.size()) << size;
  }
  const auto golden = base64_decode_canonical(vector["file_base64"].get<std::string>());
  ASSERT_TRUE(golden.has_value());
  const auto path = dir.path() / "golden.marloventbackup";
  // The comparison above would pass if both ways were wrong alike. The stored vector ties the
  // piecewise writer to fixed bytes as well.
  ASSERT_TRUE(write_encrypted_backup_file(path, hex_bytes(vector["plaintext_hex"]), password, salt, nonce));
  EXPECT_EQ(read(path), *golden);
}

// Since 37 is odd, i * 37 + 11 takes each of the 256 byte values once in any 256 steps. The bytes
// start 11, 48, 85.
std::string varied_bytes(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += static_cast<char>((i * 37 + 11) & 0xFF);
  return out;
}

// Encoding is checked against fixed texts, then decoding against the same pairs. The list of bad
// texts shows that the reader accepts one spelling for given bytes and refuses the rest.
TEST(EncryptedBackup, Base64IsStandardPaddedAndOnlyCanonicalTextIsRead) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\xff\xfe\xfd\x00", 4), "//79AA=="},
                 {"foobar!", "Zm9vYmFyIQ=="},
                 // Every byte value, long enough for the encoder's wide steps (Python's base64).
                 {varied_bytes(300), "CzBVep/E6Q4zWH2ix+wRNluApcrvFDleg6jN8hc8YYar0PUaP2SJrtP4HUJnjLHW+yBFao+02f4jSG2St9wBJktwlbrfBClOc5i94gcsUXabwOUKL1R5nsPoDTJXfKHG6xA1Wn+kye4TOF2Cp8zxFjtgharP9Bk+Y4it0vccQWaLsNX6H0RpjrPY/SJHbJG22wAlSm+Uud4DKE1yl7zhBitQdZq/5AkuU3idwucMMVZ7oMXqDzRZfqPI7RI3XIGmy/AVOl+Eqc7zGD1ih6zR9htAZYqv1PkeQ2iNstf8IUZrkLXa/yRJbpO43QInTHGWu+AFKk90mb7jCC1Sd5zB5gswVXqfxOkOM1h9osfsETZbgKXK7xQ5XoOozfIXPGGGq9D1Gj9kia7T+B1C"}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode_bytes(c.bytes), c.text);
    EXPECT_EQ(base64_decode_canonical(c.text), c.bytes) << c.text;
    // Every cut of it too, so that each way the wide steps end is met.
    for (std::size_t length = 0; length <= std::min<std::size_t>(c.bytes.size(), 40); ++length) {
      // Lengths from 0 to 40 bring each remainder by 3 after short and longer runs. The cap keeps
      // the 300-byte case from being cut three hundred times.
      EXPECT_EQ(base64_decode_canonical(base64_encode_bytes(c.bytes.substr(0, length))), c.bytes.substr(0, length));
    }
  }
  // "Zh==" and "Zm9=" have the right length and padding, but the bits the padding leaves unused
  // are not zero: "Zg==" and "Zm8=" are the accepted spellings of those bytes. The others have
  // missing or misplaced padding, white space, the URL-safe letters or bytes outside the alphabet.
  for (const char* bad : {"Zg", "Zg=", "Zh==", "Zm9=", "Zm 9v", "Zm9v\n", "====", "Z===", "Zg==Zg==", "-_8=",
                          "Z!9vYmFy", "Zm9=YmFy", "Zm9vYm\xc3\xa9"}) {
    EXPECT_FALSE(base64_decode_canonical(bad).has_value()) << bad;
  }
}

// Every test starts from a sealed export of `world` and tries its imports on `fresh`. The two are
// separate, so what an import adds is not mixed with the items it was exported from.
class EncryptedBackupCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    world.fill_one_of_each();
    // The request names e.zip and the answer must name e.marloventbackup: the command replaces the
    // extension, so the tests go on with the path it reports and not the one they asked for.
    const Json result = world.ok("export_encrypted_history_backup",
                                 {{"scope", "all"}, {"filePath", (world.folder() / "e.zip").string()},
                                  {"password", kPassword}});
    sealed = world.folder() / "e.marloventbackup";
    EXPECT_EQ(result["filePath"], sealed.string());
    EXPECT_EQ(result["exportedItems"], 4);
    EXPECT_EQ(result["totalBytes"], std::filesystem::file_size(sealed));
  }

  // The password is a Json value rather than a string so that a null can be sent too. Returns the
  // message of the refusal.
  std::string import_refusal(const std::filesystem::path& path, const Json& password) {
    return fresh.refused("import_history_backup", {{"filePath", path.string()}, {"password", password}});
  }

  // The sealed file with its envelope changed by `change`.
  std::filesystem::path variant(const std::string& name, const std::function<void(Json&)>& change) {
    // Starts from the sealed file each time, so changes do not add up from one variant to the
    // next. The header is cut off before parsing and put back in front of the new text, because it
    // is not JSON itself.
    const std::string bytes = read(sealed);
    Json envelope = core::parse_json(std::string_view(bytes).substr(ENCRYPTED_BACKUP_HEADER.size())).value();
    change(envelope);
    const auto path = world.folder() / (name + ".marloventbackup");
    write(path, std::string(ENCRYPTED_BACKUP_HEADER) + envelope.dump(2));
    return path;
  }

  // The bytes are decoded, changed by one bit and encoded again, so the field stays canonical
  // base64 and gets past the format checks. The tag follows the encrypted bytes, so for the
  // ciphertext `at_end` picks the tag.
  static void flip_byte(Json& envelope, const char* field, bool at_end) {
    std::string bytes = *base64_decode_canonical(envelope[field].get<std::string>());
    bytes[at_end ? bytes.size() - 1 : 0] ^= 0x01;
    envelope[field] = base64_encode_bytes(bytes);
  }

  BackupWorld world;
  BackupWorld fresh;
  std::filesystem::path sealed;
};

// Checks the format against a second implementation in both directions, which catches a mistake
// that our own sealer and opener would share. The archive the tool opens is also the one it seals
// again, so both halves carry the same four items.
TEST_F(EncryptedBackupCommands, TheIndependentOpenerReadsOursAndOurImportReadsItsSealing) {
  const auto archive = world.folder() / "opened.zip";
  run_oracle({oracle("encrypted_backup_tool.py").string(), "decrypt", sealed.string(), kPassword, archive.string()});
  const Json summary = run_oracle({oracle("backup_archive_check.py").string(), "backup", archive.string()});
  // The archive is judged by a separate checker before it is used again, so a bad export fails
  // here and not in the import below.
  EXPECT_EQ(summary["items"].size(), 4u);
  ASSERT_TRUE(summary["settings"].is_object());

  const auto theirs = world.folder() / "theirs.marloventbackup";
  run_oracle({oracle("encrypted_backup_tool.py").string(), "encrypt", archive.string(), "their secret",
              theirs.string()});
  // A second password, unlike the one of the export, shows that the key comes from what is typed
  // at import.
  const Json imported = fresh.ok("import_history_backup", {{"filePath", theirs.string()}, {"password", "their secret"}});
  EXPECT_EQ(imported["importedItems"], 4);
  EXPECT_EQ(imported["settingsIncluded"], true);
}

// The command is given no salt or nonce, and two exports of the same history under one password
// must still differ. Both nonetheless open with that password.
TEST_F(EncryptedBackupCommands, TwoExportsDifferAndBothImportOnlyWithThePasswordAsTyped) {
  const auto second = world.folder() / "second.marloventbackup";
  world.ok("export_encrypted_history_backup",
           {{"scope", "all"}, {"filePath", second.string()}, {"password", kPassword}});
  EXPECT_NE(read(sealed), read(second));
  // The first attempt lacks the trailing space and the second differs in one capital. Trimming or
  // folding the password before derivation would let one of them through.
  EXPECT_EQ(import_refusal(sealed, "pass phrase"), kWrongPassword);
  EXPECT_EQ(import_refusal(sealed, "Pass phrase "), kWrongPassword);
  EXPECT_EQ(fresh.ok("import_history_backup", {{"filePath", sealed.string()}, {"password", kPassword}})["importedItems"],
            4);
  // The order counts: the import just above stored the four items, so the second file brings the
  // same four and all are skipped.
  EXPECT_EQ(
      fresh.ok("import_history_backup", {{"filePath", second.string()}, {"password", kPassword}})["skippedDuplicates"],
      4);
}

// Damage to the ciphertext, tag, nonce or salt cannot be told from a wrong password, since each
// ends in a failed opening. A changed salt, for example, yields a different key from the right
// password. All must give one message.
TEST_F(EncryptedBackupCommands, ADamagedSealIsTheWrongPasswordMessage) {
  const std::pair<const char*, std::function<void(Json&)>> cases[] = {
      {"ciphertext", [](Json& e) { flip_byte(e, "ciphertext", false); }},
      {"tag", [](Json& e) { flip_byte(e, "ciphertext", true); }},
      {"nonce", [](Json& e) { flip_byte(e, "nonce", false); }},
      {"salt", [](Json& e) { flip_byte(e, "salt", true); }},
      {"shorter than a tag", [](Json& e) { e["ciphertext"] = base64_encode_bytes("short"); }},
  };
  for (const auto& [name, change] : cases) {
    EXPECT_EQ(import_refusal(variant(name, change), kPassword), kWrongPassword) << name;
  }
  EXPECT_EQ(import_refusal(sealed, "wrong"), kWrongPassword);
  // After all the refusals the history is still empty, so no failed opening stored an item on the
  // way.
  EXPECT_EQ(fresh.count("SELECT COUNT(*) FROM clipboard_items"), 0);
}

// These envelopes are refused for what they declare, with the right password given, so the message
// must be the format one. Each changes a single field, which shows that the field is checked by
// itself.
TEST_F(EncryptedBackupCommands, AForeignEnvelopeIsAnUnsupportedFormat) {
  const std::pair<const char*, std::function<void(Json&)>> cases[] = {
      {"iterations", [](Json& e) { e["iterations"] = 100000; }},
      {"format", [](Json& e) { e["formatVersion"] = 2; }},
      {"algorithm", [](Json& e) { e["algorithm"] = "aes-256-gcm"; }},
      {"kdf", [](Json& e) { e["kdf"] = "PBKDF2-HMAC-SHA512"; }},
      {"app", [](Json& e) { e["app"] = "Other"; }},
      {"unpadded salt",
       [](Json& e) {
         // The characters that remain still spell the same bytes. It is the missing padding that
         // is refused, as the canonical decoder demands it.
         std::string salt = e["salt"];
         e["salt"] = salt.substr(0, salt.find('='));
       }},
      {"15-byte salt", [](Json& e) { e["salt"] = base64_encode_bytes(std::string(15, 'x')); }},
      {"11-byte nonce", [](Json& e) { e["nonce"] = base64_encode_bytes(std::string(11, 'x')); }},
      {"missing nonce", [](Json& e) { e.erase("nonce"); }},
      {"iterations as text", [](Json& e) { e["iterations"] = "210000"; }},
  };
  for (const auto& [name, change] : cases) {
    EXPECT_EQ(import_refusal(variant(name, change), kPassword), kUnsupported) << name;
  }
  const auto bare = world.folder() / "bare.marloventbackup";
  // The header with no envelope after it: recognising the first line is not enough to get as far
  // as the password.
  write(bare, ENCRYPTED_BACKUP_HEADER);
  EXPECT_EQ(import_refusal(bare, kPassword), kUnsupported);
  // A carriage return before the line feed is no sealed backup, and no zip.
  const auto crlf = world.folder() / "crlf.marloventbackup";
  std::string bytes = read(sealed);
  // The header ends in a line feed, so inserting at its size less one puts the carriage return
  // just before that byte.
  bytes.insert(ENCRYPTED_BACKUP_HEADER.size() - 1, "\r");
  write(crlf, bytes);
  EXPECT_EQ(import_refusal(crlf, kPassword), kUnsupported);
  // An extra envelope field is ignored.
  EXPECT_EQ(fresh.ok("import_history_backup",
                     {{"filePath", variant("extra", [](Json& e) { e["note"] = "x"; }).string()},
                      {"password", kPassword}})["importedItems"],
            4);
}

TEST_F(EncryptedBackupCommands, ABlankPasswordIsAskedForAndWritesNothing) {
  // The last value mixes a tab with the ideographic space U+3000, so blank covers white space
  // beyond ASCII. Null and the empty string are answered in the same way.
  for (const Json& password : {Json(nullptr), Json(""), Json("   "), Json("\t\u3000")}) {
    EXPECT_EQ(import_refusal(sealed, password), kPasswordRequired) << password.dump();
  }
  EXPECT_EQ(fresh.refused("import_history_backup", {{"filePath", sealed.string()}}), kPasswordRequired);
  for (const char* password : {"", "   "}) {
    const auto path = world.folder() / "blank" / "b.marloventbackup";
    // The folder is made beforehand, since is_empty throws on a missing path. It then has to stay
    // empty, which rules out a temporary file as well as a finished one.
    std::filesystem::create_directories(path.parent_path());
    EXPECT_EQ(world.refused("export_encrypted_history_backup",
                            {{"scope", "all"}, {"filePath", path.string()}, {"password", password}}),
              kPasswordRequired);
    EXPECT_TRUE(std::filesystem::is_empty(path.parent_path()));
  }
  // A plain backup ignores a password given with it.
  const auto plain = world.folder() / "plain.marloventbackup";
  // The text scope takes two of the four items, hence the count of 2 below.
  world.ok("export_history_backup", {{"scope", "text"}, {"filePath", plain.string()}});
  EXPECT_EQ(fresh.ok("import_history_backup", {{"filePath", plain.string()}, {"password", "ignored"}})["importedItems"],
            2);
}

// The archive read from the private copy of the ciphertext is the one the
// whole file decrypts to, byte for byte at every offset a piece starts at,
// and the copy leaves no name behind in its folder.
TEST_F(EncryptedBackupCommands, TheArchiveReadFromTheCheckedCopyIsTheWholeDecryption) {
  test_support::TempDir scratch;
  // The scratch folder is where the private copy goes. A folder of its own makes the emptiness
  // check below mean something.
  auto copied = open_backup_archive(sealed, std::string(kPassword), scratch.path());
  ASSERT_TRUE(copied.has_value());
  // Checked while the archive is still open and about to be read, so the name is gone before the
  // reading starts and not merely after closing.
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
  // The reference: the same sealed file decrypted in one go and opened from memory.
  auto whole = BackupArchive::open_bytes(decrypt_history_backup(sealed, std::string(kPassword)).value());
  ASSERT_TRUE(whole.has_value());
  std::vector<std::string> names = {"manifest.json", "items.json", "settings.json"};
  const auto items = read_items_json(whole->read_entry("items.json", 1 << 20).value()).value();
  for (const auto& item : items) {
    if (item.image_file_name) names.push_back("images/" + *item.image_file_name);
  }
  // Three fixed names and one image make four. Were the image missing, the loop below would pass
  // without having read one.
  ASSERT_EQ(names.size(), 4u);
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const std::string expected = whole->read_entry(name, 1 << 24).value();
    EXPECT_EQ(copied->read_entry(name, 1 << 24).value(), expected);
    auto entry = copied->open_entry(name, 1 << 24);
    ASSERT_TRUE(entry.has_value());
    std::string pieces;
    // 13 shares no factor with 3 or 16, so over a long entry the reads begin at every offset
    // within a base64 group or a 16-byte block.
    char piece[13];
    for (;;) {
      auto got = entry->read(piece, sizeof piece);
      ASSERT_TRUE(got.has_value());
      // Zero bytes mean the end of the entry. An error has no value and has already failed the
      // assertion above.
      if (*got == 0) break;
      pieces.append(piece, *got);
    }
    EXPECT_EQ(pieces, expected);
  }
}

// Envelopes the writer never makes but JSON allows are read through the
// whole file instead, with the same outcome.
TEST_F(EncryptedBackupCommands, EnvelopesOfOtherFormsStillImport) {
  const std::string bytes = read(sealed);
  const std::string text = bytes.substr(ENCRYPTED_BACKUP_HEADER.size());
  const Json envelope = core::parse_json(text).value();
  Json first = Json::object();
  first["ciphertext"] = envelope["ciphertext"];
  for (const auto& [key, value] : envelope.items()) first[key] = value;
  std::string escaped = text;
  // After the insertion the slash stands at `at` + 1, so the search goes on from `at` + 2.
  // Resuming at `at` would find the same slash for ever. In "a/b" the slash at 1 moves to 2 and
  // the search resumes at 3.
  for (std::size_t at = escaped.find('/'); at != std::string::npos; at = escaped.find('/', at + 2)) {
    escaped.insert(at, "\\");
  }
  // Without a slash in the text the escaped case would be the plain file again and prove nothing.
  ASSERT_NE(escaped, text);
  Json nested = Json::object();
  // A member called ciphertext one level down must not be taken for the real one.
  nested["note"] = Json::object({{"ciphertext", "x"}});
  for (const auto& [key, value] : envelope.items()) nested[key] = value;
  Json doubled = envelope;
  // The filler is 1,048,586 characters, ten more than 1 MiB.
  doubled["note"] = std::string((std::size_t{1} << 20) + 10, 'a');
  const std::pair<const char*, std::string> cases[] = {
      {"the ciphertext first", first.dump(2)},
      {"slashes escaped in the ciphertext", escaped},
      {"a nested member of the same name", nested.dump(2)},
      {"a long member besides", doubled.dump(2)},
  };
  for (const auto& [name, envelope_text] : cases) {
    SCOPED_TRACE(name);
    const auto path = world.folder() / "form.marloventbackup";
    write(path, std::string(ENCRYPTED_BACKUP_HEADER) + envelope_text);
    const Json imported = fresh.ok("import_history_backup", {{"filePath", path.string()}, {"password", kPassword}});
    // The cases share one `fresh`, so the first import adds the items and later ones find them
    // there: 4 + 0, then 0 + 4. The sum holds in every round.
    EXPECT_EQ(imported["importedItems"].get<int>() + imported["skippedDuplicates"].get<int>(), 4);
  }
}

}  // namespace
}  // namespace marlovent::backup
