#include "hosts/process_start.h"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "commands/command_table.h"
#include "core/clock.h"
#include "host_api/app_config.h"
#include "hosts/exit_signals.h"
#include "hosts/web/web_host.h"
#include "platform/clipboard_keeper.h"
#include "platform/file_ocr.h"
#include "platform/sim/sim_desktop.h"
#include "platform/x11/x11_a11y_reader.h"
#include "platform/posix/posix_processes.h"
#include "platform/xdg/xdg_autostart.h"
#include "platform/xdg/xdg_shell_open.h"
#include "setup/instance_start.h"
#include "setup/release_updater.h"
#include "setup/setup.h"

namespace marlovent::host {
namespace {

constexpr int kFatalExitCode = 101;
constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

[[noreturn]] void end_process(int code) {
  std::fflush(nullptr);
  // There is no shutdown sequence: detached workers may still hold the
  // services, so nothing is torn down behind them.
  std::_Exit(code);
}

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  end_process(kFatalExitCode);
}

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> appdata_folder() {
  const auto value = env_text("APPDATA");
  if (!value || value->empty()) return std::nullopt;
  return std::filesystem::path(*value);
}

// Everything fixed when the program was built that the hosts need: here
// the command table; the page, its window and its access list are
// constants the hosts read themselves.
struct AppContext {
  std::vector<commands::CommandBinding> commands;
};

struct ContextJob {
  const platform::Platform* platform = nullptr;
  std::optional<AppContext> context{};
  bool failed = false;
};

void* build_context(void* raw) {
  auto& job = *static_cast<ContextJob*>(raw);
  try {
    job.context = AppContext{commands::build_command_table(*job.platform)};
  } catch (...) {
    job.failed = true;
  }
  return nullptr;
}

// Built on a thread of its own with an 8 MiB stack, which the starting
// thread waits for.
AppContext build_context_on_large_stack(const platform::Platform& platform) {
  ContextJob job{&platform};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) fatal("unable to create thread with 8MiB stack");
  const bool sized = pthread_attr_setstacksize(&attr, kContextStackBytes) == 0;
  pthread_t thread{};
  const bool created = sized && pthread_create(&thread, &attr, &build_context, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!created) fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (job.failed || !job.context) fatal("the application context failed during creation");
  return std::move(*job.context);
}

// The desktop facilities the process runs with: the backend's, except that
// a person's run (no sim asked for) gets the real clock, browser opening and
// release feed while the sim stands in for the missing desktop backend.
struct RealFacilities {
  core::RealClock clock;
  platform::posix::PosixProcesses processes;
  platform::xdg::XdgShellOpen shell;
  // None without a home folder: the sim's entry stands in.
  std::optional<platform::xdg::XdgAutostart> autostart = [] {
    const auto dir = platform::xdg::default_autostart_dir();
    return dir ? std::optional<platform::xdg::XdgAutostart>(std::in_place, *dir) : std::nullopt;
  }();
  // The running host, once it is up: an installed update ends the program
  // through it, so the store closes as at any quit.
  std::atomic<host::Host*> host{nullptr};
  shell::ReleaseUpdater updater{[this] {
    auto config = shell::shipped_updater_config(processes);
    config.on_installed = [this] {
      std::fprintf(stderr,
                   "marlovent: the update is installed; the program ends, and its next start runs the new version\n");
      if (host::Host* running = host.load()) running->request_exit(0);
    };
    return config;
  }()};
};

platform::Platform compose_platform(platform::Platform base, RealFacilities* real, const DesktopGroups& groups) {
  if (real == nullptr) return base;
  return platform::Platform{
      .clock = real->clock,
      .clipboard = groups.clipboard ? *groups.clipboard : base.clipboard,
      .desktop = groups.desktop ? *groups.desktop : base.desktop,
      .input = groups.input ? *groups.input : base.input,
      .hooks = groups.hooks ? *groups.hooks : base.hooks,
      .processes = real->processes,
      .shell = real->shell,
      .autostart = real->autostart ? static_cast<platform::Autostart&>(*real->autostart) : base.autostart,
      .drag = groups.drag ? *groups.drag : base.drag,
      .shortcuts = groups.shortcuts ? *groups.shortcuts : base.shortcuts,
      .tray = base.tray,
      .updater = real->updater,
      .a11y = groups.a11y ? *groups.a11y : base.a11y,
      .screen = groups.screen ? *groups.screen : base.screen,
      .ocr = base.ocr,
      .layer = groups.any() ? groups.layer : base.layer,
      .desktop_shortcuts = groups.desktop_shortcuts,
      .screen_copy = groups.any() ? groups.screen != nullptr : base.screen_copy,
      .gnome_extension = groups.gnome_extension,
  };
}

}  // namespace

namespace {

std::string bind_by_hand(std::string_view refusal) {
  return "; " + std::string(refusal) +
         ": bind keys by hand in the desktop's shortcut settings to marlovent --show and marlovent --quick-paste";
}

}  // namespace

std::string wayland_desktop_notice(const WaylandReach& reach) {
  std::vector<std::string_view> parts{"clipboard"};
  if (reach.window_list) parts.push_back("window list");
  if (reach.virtual_keyboard) parts.push_back("virtual keyboard");
  std::string notice = "marlovent: running on this Wayland desktop, through the compositor's ";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) notice += i + 1 == parts.size() ? " and " : ", ";
    notice += parts[i];
  }
  if (reach.portal_keyboard) notice += ", with the paste keys through the desktop's remote-desktop portal";
  if (!reach.virtual_keyboard && !reach.portal_keyboard) notice += "; it gives no way to send the paste keys";
  if (reach.portal_shortcuts) notice += "; the desktop binds the shortcuts";
  if (!reach.portal_shortcuts && !reach.shortcut_refusal.empty()) notice += bind_by_hand(reach.shortcut_refusal);
  return notice;
}

std::string without_clipboard_notice(bool portal_shortcuts, std::string_view shortcut_refusal) {
  std::string notice(kWaylandWithoutClipboardNotice);
  if (portal_shortcuts) notice += "; the desktop binds the shortcuts";
  if (!portal_shortcuts && !shortcut_refusal.empty()) notice += bind_by_hand(shortcut_refusal);
  return notice;
}

bool is_autostart_launch(std::span<const std::string> args) {
  if (args.empty()) return false;
  return std::ranges::any_of(args.subspan(1), [](const std::string& arg) { return arg == "--autostart"; });
}

bool is_help_request(std::span<const std::string> args) {
  if (args.empty()) return false;
  return std::ranges::any_of(args.subspan(1), [](const std::string& arg) { return arg == "--help" || arg == "-h"; });
}

std::string usage_text() {
  return fmt::format(
      "Usage: marlovent [--show | --quick-paste] [--autostart]\n"
      "       marlovent --help\n"
      "\n"
      "Keeps a history of everything you copy and pastes it back. One Marlovent runs per\n"
      "data folder: a start while it runs shows the running one's main window.\n"
      "\n"
      "  --show           show the running program's main window (start it if none runs)\n"
      "  --quick-paste    open quick paste in the running program (exit code 1 if none runs)\n"
      "  --autostart      the start at sign-in: stay hidden in the tray, end quietly if one runs\n"
      "  -h, --help       print this help and end\n"
      "\n"
      "Started by the program itself, not typed:\n"
      "  {:<16} keep the last copy pasteable after the program ended\n"
      "  {} [{}]\n"
      "                   read the focused field over the accessibility bus\n"
      "\n"
      "Environment: MARLOVENT_HOST=web serves the window in a browser; MARLOVENT_PLATFORM=sim\n"
      "runs on a simulated desktop. See marlovent(1).\n",
      platform::kClipboardKeeperSwitch, platform::x11::kA11yReaderSwitch, platform::x11::kA11yNoticeSwitch);
}

LaunchEnvironment launch_environment_from_process() {
  LaunchEnvironment environment;
  const auto named = [](const char* name) {
    const auto value = env_text(name);
    return value && !value->empty();
  };
  environment.display = named("DISPLAY") || named("WAYLAND_DISPLAY");
  environment.host = env_text("MARLOVENT_HOST");
  environment.platform = env_text("MARLOVENT_PLATFORM");
  return environment;
}

LaunchPlan plan_launch(const LaunchEnvironment& environment, bool gtk_available) {
  LaunchPlan plan;
  const bool web_asked = environment.host && *environment.host == "web";
  plan.host = environment.display && gtk_available && !web_asked ? HostKind::Gtk : HostKind::Web;
  plan.sim_requested = environment.platform && *environment.platform == "sim";
  if (plan.sim_requested) {
    plan.notice = std::string(kSimulatedOnRequestNotice);
  } else if (!environment.display) {
    plan.notice = std::string(kNoDisplayNotice);
  } else {
    plan.notice = std::string(kNoDesktopBackendNotice);
  }
  return plan;
}

void run_app(std::vector<std::string> args, const HostEntry& gtk, const DesktopConnect& desktop) {
  // First, so that a signal during start-up already ends the run cleanly.
  ExitSignals exit_signals;
  const bool autostart = is_autostart_launch(args);
  const LaunchPlan plan = plan_launch(launch_environment_from_process(), static_cast<bool>(gtk));

  const auto data_dir = host::application_data_dir();
  if (!data_dir) fatal("marlovent: no application data folder: neither XDG_DATA_HOME nor HOME names one");
  // Before the desktop is touched: a start beside a running program only
  // hands over to it. The lock is held until the process ends.
  const shell::InstanceStart instance =
      shell::claim_instance(*data_dir, shell::runtime_dir_from_environment(), shell::instance_request_from_args(args),
                            autostart, std::chrono::seconds(60), [&exit_signals] { return exit_signals.requested(); });
  if (instance.exit_code) {
    if (!instance.message.empty())
      std::fprintf(*instance.exit_code == 0 ? stdout : stderr, "%s\n", instance.message.c_str());
    end_process(*instance.exit_code);
  }

  const DesktopGroups groups = desktop && !plan.sim_requested && launch_environment_from_process().display
                                   ? desktop(plan.host)
                                   : DesktopGroups{};
  const std::string notice = !groups.notice.empty() ? groups.notice
                             : groups.any()         ? std::string(kX11DesktopNotice)
                                                    : plan.notice;
  // Why the history cannot be written comes first, where a user looks.
  if (const auto read_only = shell::read_only_start_line(*data_dir)) std::printf("%s\n", read_only->c_str());
  std::printf("%s\n", notice.c_str());
  std::fflush(stdout);

  platform::sim::SimDesktop backend(core::RealClock().unix_ms());
  backend.clock().set_auto_advance(true);
  backend.clock().keep_up_with_real_time();
  std::optional<RealFacilities> real;
  if (!plan.sim_requested) real.emplace();
  // OCR needs no display, so the build's engine serves the sim too.
  const auto ocr = platform::make_file_ocr();
  const platform::Platform platform =
      platform::with_ocr(compose_platform(backend.platform(), real ? &*real : nullptr, groups), *ocr);

  AppContext context = build_context_on_large_stack(platform);
  auto registry = std::make_shared<core::StateRegistry>();
  const commands::Dispatcher dispatcher(std::move(context.commands), registry);

  const std::optional<std::filesystem::path> appdata = appdata_folder();
  // Kept for the whole run: the hooks and the watcher setup starts live as
  // long as their context.
  std::optional<shell::SetupContext> setup_context;
  HostSetup setup = [&](host::Host& h, host::Bridge&) -> core::Expected<void, std::string> {
    exit_signals.attach(h);
    if (real) real->host.store(&h);
    setup_context.emplace(shell::SetupContext{h, platform, *data_dir, appdata, autostart, instance.sockets});
    return shell::setup_app(*setup_context);
  };
  HostLaunch launch{*data_dir, backend, dispatcher, registry, setup};

  core::Expected<int, std::string> ran;
  try {
    if (plan.host == HostKind::Gtk) {
      ran = gtk(launch);
    } else {
      host::web::WebHostOptions options{.data_dir = *data_dir, .real_desktop = groups.any()};
      ran = host::web::run_web_host(options, backend, dispatcher, registry, setup);
    }
  } catch (const std::exception& error) {
    ran = std::unexpected(std::string(error.what()));
  } catch (...) {
    ran = std::unexpected(std::string("unknown error"));
  }
  if (!ran) fatal("failed to run Marlovent: " + ran.error());
  // A copy of ours must stay pasteable after we are gone.
  platform.clipboard.hand_over();
  // The clean close: held until the process ends, so nothing writes after it.
  const auto closed_store = [&]() -> std::optional<storage::ClipboardRepository::ConnectionGuard> {
    if (!setup_context || !setup_context->services || !setup_context->services->repository) return std::nullopt;
    return setup_context->services->repository->close_for_exit();
  }();
  end_process(*ran);
}

}  // namespace marlovent::host
