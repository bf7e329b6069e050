/*
 * Derives the SHA-256 values that identify content. File lists are hashed through normalized,
 * sorted path keys, so neither list order nor path spelling details change the result.
 */
#include "history/content_hash.h"

#include <algorithm>

#include "core/sha256.h"
#include "core/utf8.h"

namespace marlovent::history {

std::string content_hash_hex(std::string_view bytes) { return core::sha256_hex(bytes); }

// For example " C:/Docs/ " becomes "c:\docs". The length limit of 3 keeps the backslash of a root
// such as "C:\".
std::string normalize_file_path_key(std::string_view path) {
  std::string key(core::trim_unicode_whitespace(path));
  std::replace(key.begin(), key.end(), '/', '\\');
  while (key.size() > 3 && key.back() == '\\') key.pop_back();
  return core::ascii_lower(key);
}

std::vector<std::string> collect_file_path_keys(const std::vector<std::string>& paths) {
  std::vector<std::string> keys;
  keys.reserve(paths.size());
  for (const auto& path : paths) keys.push_back(normalize_file_path_key(path));
  return keys;
}

std::string file_list_hash_hex(const std::vector<std::string>& paths) {
  auto keys = collect_file_path_keys(paths);
  // std::string compares as unsigned bytes (char_traits<char>::compare uses
  // memcmp semantics), which is the UTF-8 byte order the hash is defined on.
  std::sort(keys.begin(), keys.end());
  core::Sha256 digest;
  // The closing zero byte keeps path boundaries in the hash: "ab", "c" and "a", "bc" give
  // different digests.
  for (const auto& key : keys) digest.update(key).update_byte(0);
  return digest.finish_hex();
}

std::string rich_text_content_hash(std::string_view plain_text, const std::optional<std::string>& html,
                                   const std::optional<std::string>& rtf) {
  core::Sha256 digest;
  digest.update("marlovent-rich-text-v1").update_byte(0);
  digest.update(plain_text).update_byte(0);
  // The "html" label makes present but empty HTML hash differently from absent HTML; "rtf" does
  // the same below.
  if (html) digest.update("html").update_byte(0).update(*html);
  digest.update_byte(0);
  if (rtf) digest.update("rtf").update_byte(0).update(*rtf);
  return "rich_text:" + digest.finish_hex();
}

}  // namespace marlovent::history
