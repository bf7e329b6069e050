// The sink on a thread of its own takes every byte once, in order, and
// after it failed takes nothing more and answers its failure.
#include "backup/sink_thread.h"

#include <gtest/gtest.h>

namespace marlovent::backup {
namespace {

TEST(SinkThread, EveryByteArrivesInOrderAndAFailureStopsTheRest) {
  std::string given;
  std::string received;
  {
    SinkThread sink([&](std::string_view bytes) -> BackupResult<void> {
      received.append(bytes);
      return {};
    });
    // Odd piece sizes, past several mebibytes, so that pieces wait and
    // are cut across what was handed over.
    for (std::size_t i = 0; given.size() < (std::size_t{7} << 20); ++i) {
      const std::string piece(1 + (i * 7919) % 300'000, static_cast<char>('a' + i % 26));
      given += piece;
      ASSERT_TRUE(sink.write(piece).has_value());
    }
    ASSERT_TRUE(sink.drain().has_value());
    EXPECT_EQ(received.size(), given.size());
    EXPECT_TRUE(received == given);
    // Drained, it goes on taking bytes.
    ASSERT_TRUE(sink.write("tail").has_value());
    ASSERT_TRUE(sink.drain().has_value());
    EXPECT_TRUE(received.ends_with("tail"));
  }

  int calls = 0;
  SinkThread failing([&](std::string_view) -> BackupResult<void> {
    if (++calls != 2) return {};
    return std::unexpected(HistoryBackupError::io(std::make_error_code(std::errc::no_space_on_device)));
  });
  const std::string piece(std::size_t{1} << 20, 'x');
  bool refused = false;
  for (int i = 0; i < 50 && !refused; ++i) refused = !failing.write(piece).has_value();
  const auto drained = failing.drain();
  ASSERT_FALSE(drained.has_value());
  EXPECT_EQ(drained.error().kind(), HistoryBackupError::Kind::Io);
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(failing.write("more").has_value());
}

}  // namespace
}  // namespace marlovent::backup
