/*
 * Builds the command line of the sign-in entry, writes or removes that entry, and mends one left
 * from an earlier start. repair_autostart_entry gathers the facts, autostart_repair decides from
 * them without touching the system, and set_autostart_registry carries the decision out. Keeping
 * the decision apart lets its cases be checked with plain values.
 */
#include "setup/autostart.h"

#include <cstdint>
#include <system_error>

#include "core/utf8.h"
#include "platform/xdg/xdg_autostart.h"

namespace marlovent::shell {
namespace {

// The largest data a Run value takes, in UTF-16 units with the closing NUL.
constexpr std::uint64_t kMaxCommandLineUnits = 2'147'483'647;

}  // namespace

core::Expected<std::string, platform::AutostartRegistryError> autostart_command_line(
    const std::filesystem::path& executable) {
  const std::string path = core::to_valid_utf8_lossy(executable.native());
  // The path is put between double quotes without escaping, so a quote inside it would end the
  // argument early.
  if (path.find('"') != std::string::npos) {
    return std::unexpected(platform::AutostartRegistryError::invalid_command_line());
  }
  std::string command_line = "\"" + path + "\" --autostart";
  // The limit counts UTF-16 units, not bytes, and the added one is the closing NUL.
  if (core::utf16_length(command_line) + 1 > kMaxCommandLineUnits) {
    return std::unexpected(platform::AutostartRegistryError::invalid_command_line());
  }
  return command_line;
}

core::Expected<void, platform::AutostartRegistryError> set_autostart_registry(platform::Autostart& autostart,
                                                                             const std::filesystem::path& executable,
                                                                             bool enabled) {
  if (!enabled) return autostart.set(std::nullopt);
  auto command_line = autostart_command_line(executable);
  if (!command_line) return std::unexpected(command_line.error());
  return autostart.set(std::move(*command_line));
}

AutostartRepair autostart_repair(const AutostartFacts& facts) {
  if (!facts.entry_program) return AutostartRepair::Keep;
  const bool can_write = facts.enabled && facts.running.has_value();
  // Rewriting needs both the setting on and a known running program. With the setting on but
  // `running` empty, the dead entry is removed instead.
  if (!facts.entry_program_exists) return can_write ? AutostartRepair::Rewrite : AutostartRepair::Remove;
  if (can_write && facts.running_installed && *facts.entry_program != *facts.running) return AutostartRepair::Rewrite;
  return AutostartRepair::Keep;
}

core::Expected<AutostartRepair, platform::AutostartRegistryError> repair_autostart_entry(
    platform::Autostart& autostart, bool enabled, const std::optional<std::filesystem::path>& running,
    const std::function<bool(const std::filesystem::path&)>& installed) {
  AutostartFacts facts;
  if (const auto line = autostart.command_line()) {
    // A line that cannot be split leaves entry_program empty, which autostart_repair treats like
    // no entry: Keep.
    if (const auto arguments = platform::xdg::split_command_line(*line)) facts.entry_program = arguments->front();
  }
  if (facts.entry_program) {
    std::error_code error;
    // With the error_code overload a path that cannot be examined answers false and throws
    // nothing, so it counts as gone.
    facts.entry_program_exists = std::filesystem::is_regular_file(*facts.entry_program, error);
  }
  facts.running = running;
  facts.enabled = enabled;
  // Asked only where the answer can change what happens.
  facts.running_installed =
      facts.entry_program_exists && running && enabled && *facts.entry_program != *running && installed(*running);
  const AutostartRepair repair = autostart_repair(facts);
  if (repair == AutostartRepair::Keep) return repair;
  // The empty path is passed only for Remove, where set_autostart_registry ignores the executable;
  // Rewrite is chosen only when `running` has a value.
  auto done = set_autostart_registry(autostart, running.value_or(std::filesystem::path()),
                                     repair == AutostartRepair::Rewrite);
  if (!done) return std::unexpected(done.error());
  return repair;
}

std::optional<std::filesystem::path> current_executable_path() {
  std::error_code error;
  // On Linux this link names the running process's file, whatever argv[0] or the working directory
  // say.
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) return std::nullopt;
  return path;
}

}  // namespace marlovent::shell
