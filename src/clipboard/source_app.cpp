/*
 * Names the program behind a copy by turning process ids into executable file names. Where the
 * clipboard tracks owners, its ids decide; elsewhere the foreground window does, and there the
 * window's class can stand in for a process that cannot be read.
 */
#include "clipboard/source_app.h"

#include "platform/paste_keys.h"

namespace marlovent::clipboard {
namespace {

// `/usr/bin/gedit` gives `gedit`, and a path without a separator is returned whole. Id 0 stands
// for no process.
std::optional<std::string> process_named(platform::Processes& processes, std::uint32_t pid) {
  if (pid == 0) return std::nullopt;
  const auto image = processes.image_path(pid);
  if (!image || image->empty()) return std::nullopt;
  const auto separator = image->find_last_of("\\/");
  if (separator == std::string::npos) return *image;
  return image->substr(separator + 1);
}

std::optional<std::string> process_of(platform::Desktop& desktop, platform::Processes& processes,
                                      platform::Wnd window) {
  if (!window) return std::nullopt;
  if (auto named = process_named(processes, desktop.pid_of(window))) return named;
  // A window whose process cannot be read (Wayland names none, a sandbox
  // hides it) is still known by the program its class or application id
  // names: "firefox-esr" keeps its per-program rules.
  const auto named = desktop.class_name(window);
  if (!named || named->empty()) return std::nullopt;
  return platform::program_of_app_id(*named);
}

}  // namespace

std::optional<std::string> foreground_source_app(platform::Desktop& desktop, platform::Processes& processes) {
  return process_of(desktop, processes, desktop.foreground());
}

std::optional<SourceApp> foreground_source_app_named(platform::Desktop& desktop, platform::Processes& processes) {
  const platform::Wnd window = desktop.foreground();
  auto process = process_of(desktop, processes, window);
  if (!process) return std::nullopt;
  SourceApp source{std::move(*process), std::nullopt};
  // The class is passed along as a hint for the name; an unreadable one becomes an empty string.
  source.name = processes.app_name(source.process, desktop.class_name(window).value_or(""));
  return source;
}

std::optional<SourceApp> copy_source_app(const platform::CopyFacts& facts, platform::Desktop& desktop,
                                         platform::Processes& processes) {
  if (!facts.owner_tracked) return foreground_source_app_named(desktop, processes);
  // A tracked owner that cannot be named ends the lookup, since the window in front may belong to
  // a program that copied nothing.
  auto process = process_named(processes, facts.owner_pid);
  if (!process) return std::nullopt;
  SourceApp source{std::move(*process), std::nullopt};
  source.name = processes.app_name(source.process, facts.owner_class.value_or(""));
  return source;
}

// Names can repeat, because several ids may run the same executable and duplicates are kept.
// Processes without a readable name are left out.
std::vector<std::string> copy_source_kin(const platform::CopyFacts& facts, platform::Processes& processes) {
  std::vector<std::string> out;
  if (!facts.owner_tracked) return out;
  const auto add = [&](std::uint32_t pid) {
    if (auto process = process_named(processes, pid)) out.push_back(std::move(*process));
  };
  if (facts.owner_windowless && facts.owner_pid != 0) {
    for (const std::uint32_t pid : processes.kin(facts.owner_pid)) add(pid);
  }
  // Each candidate is added itself as well as its kin, whereas for the windowless owner above just
  // the kin are asked for.
  for (const std::uint32_t possible : facts.possible_owners) {
    add(possible);
    for (const std::uint32_t pid : processes.kin(possible)) add(pid);
  }
  return out;
}

}  // namespace marlovent::clipboard
