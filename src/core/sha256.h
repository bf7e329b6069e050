#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace marlovent::core {

// Streaming SHA-256: large inputs (2 MiB rich-text parts, image files) are fed
// piece by piece and never joined into one buffer.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  Sha256& update(std::string_view bytes);
  Sha256& update_byte(std::uint8_t byte);
  std::array<std::uint8_t, 32> finish();
  std::string finish_hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

std::string sha256_hex(std::string_view bytes);
std::string to_hex_lower(const std::uint8_t* data, std::size_t size);

}  // namespace marlovent::core
