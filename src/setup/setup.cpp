#include "setup/setup.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>

#include "backup/export_folders.h"
#include "clipboard/clipboard_watcher.h"
#include "core/named_thread.h"
#include "core/perf_log.h"
#include "core/private_files.h"
#include "history/storage_cleanup.h"
#include "host_api/events.h"
#include "rescue/capture_worker.h"
#include "settings/switch_settings.h"
#include "setup/autostart.h"
#include "setup/installed_package.h"
#include "setup/instance_channel.h"
#include "setup/legacy_database.h"
#include "setup/main_window.h"
#include "setup/tray_icon.h"
#include "snippets/expansion_worker.h"
#include "summon/app_windows.h"
#include "summon/global_shortcuts.h"
#include "summon/startup.h"
#include "summon/window_states.h"

namespace marlovent::shell {
namespace {

core::Expected<void, std::string> create_data_folder(SetupContext& c) {
  if (auto made = core::make_private_data_folder(c.data_dir); !made) {
    return std::unexpected(data_folder_error_text(made.error(), c.data_dir));
  }
  return {};
}

core::Expected<void, std::string> take_over_legacy(SetupContext& c) {
  auto taken = take_over_legacy_database(c.data_dir / kDatabaseFileName, c.appdata);
  if (!taken) return std::unexpected(taken.error());
  return {};
}

// Opens the stores and builds the other shared services, then registers
// them all in the host's state registry, where commands find them.
core::Expected<void, std::string> open_services(SetupContext& c) {
  auto services = open_app_services(c.data_dir, c.platform, c.host.registry());
  if (!services) return std::unexpected(services.error());
  c.services = std::move(*services);
  history::remove_leftover_temp_files_at_startup(*c.services->repository);
  (void)backup::remove_leftover_export_temp_files(c.data_dir);
  return {};
}

// Passes on a thread of setup's own, so that it stops with the context:
// between passes it waits for the next copy, or pauses where the platform
// cannot tell. The pause is real time, since the sim's clock advances by
// itself in the program and would turn the loop into a spin.
core::Expected<void, std::string> start_clipboard_watcher(SetupContext& c) {
  // A page that loads while the disk stays full learns it when it listens.
  c.host.events().keep_latest(clipboard::CLIPBOARD_SAVE_STATUS_EVENT.name);
  auto watcher = std::make_shared<clipboard::ClipboardWatcher>(
      *c.services->repository, c.platform,
      [&host = c.host](std::string_view event, const core::Json& payload) {
        return host.emit_all(std::string(event), payload);
      },
      c.services->text_expansion_manager->own_clipboard_writes());
  auto tooltip = std::make_shared<TrayTooltip>(
      c.host.tray(), [settings = c.services->settings] { return tooltip_language(*settings); });
  (void)c.host.state().manage(tooltip);
  watcher->on_disk_full([tooltip](const std::optional<clipboard::DiskFullNotice>& notice) { tooltip->show(notice); });
  watcher->on_copy_too_large([tooltip](bool too_large) { tooltip->show_copy_too_large(too_large); });
  watcher->report_room_at_start();
  try {
    c.background->spawn(
        [watcher, repository = c.services->repository, &clipboard = c.platform.clipboard](std::stop_token stop) {
          clipboard::run_clipboard_watcher_thread(
              *watcher, clipboard, stop, [stop](std::int64_t ms) { return summon::Background::pause(stop, ms); });
        });
  } catch (const std::system_error& error) {
    return std::unexpected(std::string(error.what()));
  }
  return {};
}

// Input rescue's worker and its focus hook run on setup's threads too, so
// that they stop with the context; a worker that cannot start ends start-up.
core::Expected<void, std::string> start_input_rescue(SetupContext& c) {
  auto capturer = std::make_shared<rescue::WorkSnapshotCapturer>(c.platform);
  return rescue::start_work_snapshot_worker(
      c.services->repository, c.services->settings, std::move(capturer),
      [&c](std::string name, std::function<void(std::stop_token)> body) -> core::Expected<void, std::string> {
        try {
          c.background->spawn([name = std::move(name), body = std::move(body)](std::stop_token stop) {
            if (!name.empty()) core::set_current_thread_name(name);
            body(stop);
          });
        } catch (const std::system_error& error) {
          return std::unexpected(std::string(error.what()));
        }
        return {};
      });
}

// The window code's shell (and the process's paste target), reachable from
// the commands, the shortcut handlers and the hooks from here on.
core::Expected<void, std::string> prepare_main_window(SetupContext& c) {
  (void)summon::prepare_shell(c.host, c.platform);
  return {};
}

// The paste commands reach the program's windows (to find them among the
// desktop's and to hide them before Ctrl+V) through the registry.
core::Expected<void, std::string> register_paste_windows(SetupContext& c) {
  if (auto shell = summon::find_shell(c.host.state())) {
    c.host.state().manage(
        std::static_pointer_cast<clipboard::AppWindows>(std::make_shared<summon::ShellAppWindows>(*shell)));
  }
  return {};
}

// Whatever fails here leaves that shortcut unregistered; start-up goes on.
core::Expected<void, std::string> register_shortcuts(SetupContext& c) {
  summon::start_stored_shortcuts(c.host);
  return {};
}

core::Expected<void, std::string> start_outside_click(SetupContext& c) {
  summon::start_outside_click_watcher(c.host, *c.background);
  return {};
}

core::Expected<void, std::string> start_surface_hook(SetupContext& c) {
  summon::start_surface_hook(c.host, *c.background);
  return {};
}

core::Expected<void, std::string> start_search_key_hook(SetupContext& c) {
  summon::start_search_key_hook(c.host, *c.background);
  return {};
}

// Last of the input threads, whatever the text-expansion settings say: the
// keyboard hook also gives input rescue its paste and enter triggers.
core::Expected<void, std::string> start_text_expansion(SetupContext& c) {
  const AppServices& services = *c.services;
  auto shell = summon::find_shell(c.host.state());
  snippets::ExpansionWorkerDeps deps{c.platform,
                                     services.repository,
                                     services.settings,
                                     services.text_expansion_cache,
                                     services.text_expansion_manager,
                                     services.paste_target,
                                     c.host.state().try_get<clipboard::AppWindows>(),
                                     [&host = c.host](std::string_view event, const core::Json& payload) {
                                       (void)host.emit_all(std::string(event), payload);
                                     },
                                     [shell] {
                                       if (!shell) return;
                                       (void)summon::capture_paste_target(*shell);
                                       core::discard(
                                           summon::activate_interactive(*shell),
                                           "text expansion goes on; the window comes up with the next request");
                                     }};
  snippets::spawn_text_expansion_hook(std::move(deps), *c.background);
  return {};
}

core::Expected<void, std::string> create_tray(SetupContext& c) {
  auto created = create_tray_icon(c.host);
  if (!created) return created;
  if (auto tooltip = c.host.state().try_get<TrayTooltip>()) tooltip->icon_created();
  return {};
}

core::Expected<void, std::string> show_or_stay_hidden(SetupContext& c) {
  // Hidden only where the tray can bring the window back.
  const bool hidden = c.autostart && c.host.tray().shown();
  return hidden ? start_hidden(c.host) : show_main_window_interactive(c.host);
}

// A later start on the same data folder hands its request over and ends;
// each is answered on the main thread as the start, the launch shortcut or
// the quick-paste shortcut would be. A socket that cannot listen leaves
// later starts without an answer, which they say; start-up goes on.
void answer_later_start(host::Host& host, const std::shared_ptr<summon::Shell>& shell, InstanceRequest request) {
  if (!shell) {
    if (request != InstanceRequest::QuickPaste)
      core::discard(show_main_window_interactive(host), "a later start has nobody to tell; it can start again");
    return;
  }
  shell->on_main([&host, shell, request] {
    switch (request) {
      case InstanceRequest::Start:
        core::discard(show_main_window_interactive(host), "a later start has nobody to tell; it can start again");
        return;
      case InstanceRequest::Show: summon::handle_launch_request(*shell); return;
      case InstanceRequest::QuickPaste: summon::handle_quick_paste_request(*shell); return;
    }
  });
}

// An entry left from a build folder that is gone, or from before the
// program was installed, starts the program that runs now, or goes.
core::Expected<void, std::string> repair_autostart(SetupContext& c) {
  const auto enabled = settings::load_auto_start_enabled(*c.services->settings);
  if (!enabled) return {};
  const auto repaired = repair_autostart_entry(c.platform.autostart, *enabled, current_executable_path(),
                                               [&c](const std::filesystem::path& program) {
                                                 return runs_from_installed_package(c.platform.processes, program);
                                               });
  if (repaired && *repaired == AutostartRepair::Rewrite) {
    std::fprintf(stderr, "marlovent: the autostart entry now starts %s\n", current_executable_path()->c_str());
  } else if (repaired && *repaired == AutostartRepair::Remove) {
    std::fprintf(stderr, "marlovent: the autostart entry named a program that is gone, and was removed\n");
  }
  core::discard(repaired, "an entry that cannot be written is answered when the setting is next saved");
  return {};
}

core::Expected<void, std::string> listen_for_later_starts(SetupContext& c) {
  if (c.instance_sockets.empty()) return {};
  auto listener = InstanceListener::bind(c.instance_sockets);
  if (!listener) return {};
  auto shared = std::make_shared<InstanceListener>(std::move(*listener));
  try {
    c.background->spawn([shared, shell = summon::find_shell(c.host.state()), &host = c.host](std::stop_token stop) {
      core::set_current_thread_name("marlovent-instance");
      shared->serve(stop, [&](InstanceRequest request) { answer_later_start(host, shell, request); });
    });
  } catch (const std::system_error&) {
  }
  return {};
}

}  // namespace

const std::vector<SetupStep>& setup_steps() {
  // Between "open services" and "create tray icon", in this order, come the
  // clipboard watcher, input rescue, the stored global shortcuts, the
  // outside-click watcher, the surface mouse hook, the search key hook and
  // text expansion.
  //
  // The input threads and the shortcuts wait for the first paint: their
  // hooks, X connections and the first captures would otherwise compete
  // with the page's first load, and the window they serve is not on the
  // screen before. The clipboard watcher starts at once, so no copy made
  // meanwhile is missed.
  constexpr bool kLater = true;
  static const std::vector<SetupStep> steps{
      {"create data folder", create_data_folder},
      {"take over legacy database", take_over_legacy},
      {"open services", open_services},
      {"start clipboard watcher", start_clipboard_watcher},
      {"start input rescue", start_input_rescue, kLater},
      {"prepare main window", prepare_main_window},
      {"register paste windows", register_paste_windows},
      {"register stored shortcuts", register_shortcuts, kLater},
      {"start outside-click watcher", start_outside_click, kLater},
      {"start surface mouse hook", start_surface_hook, kLater},
      {"start search key hook", start_search_key_hook, kLater},
      {"start text expansion", start_text_expansion, kLater},
      {"create tray icon", create_tray},
      {"show main window", show_or_stay_hidden},
      {"listen for later starts", listen_for_later_starts},
      {"repair autostart entry", repair_autostart, kLater},
  };
  return steps;
}

namespace {

core::Expected<void, std::string> run_step(SetupContext& context, const SetupStep& step) {
  const auto span = core::start_perf_span("setup_step");
  auto done = step.run(context);
  if (core::perf_enabled()) core::finish_perf_span(span, {{"step", std::string(step.name)}});
  if (!done) return std::unexpected(std::string(step.name) + ": " + done.error());
  return {};
}

}  // namespace

core::Expected<void, std::string> setup_app(SetupContext& context) {
  // Both parts run on the main thread, so the flags need no lock.
  struct Later {
    std::vector<const SetupStep*> steps;
    std::optional<std::string> error;
    bool setup_returned = false;
  };
  auto later = std::make_shared<Later>();
  for (const SetupStep& step : setup_steps()) {
    if (step.after_first_paint) {
      later->steps.push_back(&step);
    } else if (auto done = run_step(context, step); !done) {
      return done;
    }
  }
  context.host.after_first_paint([&context, later] {
    for (const SetupStep* step : later->steps) {
      if (auto done = run_step(context, *step); !done) {
        later->error = done.error();
        break;
      }
    }
    if (later->error && later->setup_returned) context.host.end_failed_start_up(*later->error);
  });
  later->setup_returned = true;
  if (later->error) return std::unexpected(*later->error);
  return {};
}

}  // namespace marlovent::shell
