/*
 * Holds the script that decides each outcome of a simulated update, and the updater that plays it.
 * One script serves check() and install() until script() replaces it.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/updater.h"

namespace marlovent::platform::sim {

// A fake release feed and download.
struct SimUpdateScript {
  // By default the check succeeds and finds no update. install() does not consult this field.
  core::Expected<std::optional<UpdateDesc>, UpdateError> check = std::optional<UpdateDesc>{};
  std::vector<std::size_t> chunks{};
  // Passed unchanged with every chunk; it is not compared with the sum of the chunks.
  std::optional<std::uint64_t> content_length{};
  // The connection drops before this chunk arrives.
  std::optional<std::size_t> fail_before_chunk{};
  // Takes effect after on_done, and is tested before installer_starts.
  bool signature_valid = true;
  bool installer_starts = true;
};

class SimUpdater final : public Updater {
 public:
  core::Expected<std::optional<UpdateDesc>, UpdateError> check() override;
  core::Expected<void, UpdateError> install(const UpdateDesc& update,
                                           const std::function<void(std::size_t, std::optional<std::uint64_t>)>& on_chunk,
                                           const std::function<void()>& on_done) override;

  void script(SimUpdateScript script);
  // Versions whose installer was started.
  std::vector<std::string> installed() const;

 private:
  mutable std::mutex mutex_;
  SimUpdateScript script_;
  std::vector<std::string> installed_;
};

}  // namespace marlovent::platform::sim
