// Signatures made by the minisign program verify with our reader, in both
// of its forms; anything altered, or signed with another key, does not.
#include <gtest/gtest.h>

#include "setup/minisign.h"
#include "support/temp_dir.h"
#include "update_feed.h"

namespace marlovent::shell {
namespace {

using testing::MinisignKeys;
using testing::read_text;
using testing::write_text;

class MinisignTest : public ::testing::TestWithParam<bool> {
 protected:
  MinisignKeys keys;
  test_support::TempDir dir;
};

TEST_P(MinisignTest, VerifiesExactlyTheSignedBytes) {
  const auto file = dir / "installer.bin";
  write_text(file, std::string("MZ\0\x01 installer bytes", 20));
  const std::string signature = keys.sign(file, GetParam());
  const auto key = parse_minisign_public_key(keys.public_key_file());
  ASSERT_TRUE(key.has_value());

  const std::string data = read_text(file);
  EXPECT_TRUE(verify_minisign(*key, signature, data).has_value());
  std::string flipped = data;
  flipped[5] ^= 0x01;
  EXPECT_EQ(verify_minisign(*key, signature, flipped).error(), SignatureError::Invalid);
  EXPECT_EQ(verify_minisign(*key, signature, data + "x").error(), SignatureError::Invalid);
}

INSTANTIATE_TEST_SUITE_P(PrehashedAndLegacy, MinisignTest, ::testing::Bool());

TEST(Minisign, TheTrustedCommentIsSignedToo) {
  MinisignKeys keys;
  test_support::TempDir dir;
  write_text(dir / "f", "release");
  std::string signature = keys.sign(dir / "f", false, "version 0.2.0");
  const auto key = parse_minisign_public_key(keys.public_key_file());
  ASSERT_TRUE(key.has_value());
  ASSERT_TRUE(verify_minisign(*key, signature, "release").has_value());
  const auto at = signature.find("version 0.2.0");
  signature.replace(at, 13, "version 9.9.9");
  EXPECT_EQ(verify_minisign(*key, signature, "release").error(), SignatureError::Invalid);
}

TEST(Minisign, AnotherKeysSignatureIsRefused) {
  MinisignKeys ours;
  MinisignKeys theirs;
  test_support::TempDir dir;
  write_text(dir / "f", "release");
  const std::string signature = theirs.sign(dir / "f");
  const auto key = parse_minisign_public_key(ours.public_key_file());
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(verify_minisign(*key, signature, "release").error(), SignatureError::KeyMismatch);
}

TEST(Minisign, ReadsTheKeyInEveryFormTheConfigurationMayUse) {
  MinisignKeys keys;
  test_support::TempDir dir;
  write_text(dir / "f", "release");
  const std::string signature = keys.sign(dir / "f");
  const std::string file = keys.public_key_file();
  const std::string base64_of_file = [&] {
    const auto encoded = test_support::run_process({"/usr/bin/python3", "-c",
                                                    "import base64,sys; print(base64.b64encode(sys.argv[1].encode()).decode())",
                                                    file});
    return encoded.out;
  }();
  for (const std::string& form : {file, keys.public_key_line(), base64_of_file}) {
    const auto key = parse_minisign_public_key(form);
    ASSERT_TRUE(key.has_value()) << form;
    EXPECT_TRUE(verify_minisign(*key, signature, "release").has_value()) << form;
  }
}

TEST(Minisign, MalformedKeysAndSignaturesAreRefused) {
  MinisignKeys keys;
  const auto key = parse_minisign_public_key(keys.public_key_file());
  ASSERT_TRUE(key.has_value());
  for (const char* bad_key : {"", "untrusted comment: x\nnot base64!", "RWQ="}) {
    EXPECT_EQ(parse_minisign_public_key(bad_key).error(), SignatureError::Malformed) << bad_key;
  }
  for (const char* bad_signature :
       {"", "untrusted comment: x\n", "untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n",
        "garbage\nRWQ=\ntrusted comment: y\nRWQ=\n"}) {
    EXPECT_EQ(verify_minisign(*key, bad_signature, "data").error(), SignatureError::Malformed) << bad_signature;
  }
}

}  // namespace
}  // namespace marlovent::shell
