#include "platform/wayland/portal_shortcuts.h"

#include <gio/gio.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <mutex>
#include <thread>

#include "core/expected.h"
#include "core/named_thread.h"
#include "platform/keysyms.h"

namespace marlovent::platform::wayland {

namespace {

constexpr std::string_view kInterface = "org.freedesktop.portal.GlobalShortcuts";
// Binding may wait for the person to pick the keys in the desktop's dialog.
constexpr int kBindPatienceS = 600;
// Opening the session asks no one: the desktop answers at once, and start-up
// waits for it.
constexpr int kSessionPatienceS = 20;
// The one shortcut session of the process, under a token no other session
// of ours takes, and the same at every start: KDE keeps the keys the person
// chose under the session's token.
constexpr std::string_view kSessionToken = "marlovent_global_shortcuts";

struct Described {
  DesktopShortcutAction action;
  std::string_view id;
  // What the desktop's dialog and its settings list show.
  const char* description;
};
constexpr Described kActions[] = {
    {DesktopShortcutAction::Show, "show", "Marloventを表示 (Show Marlovent)"},
    {DesktopShortcutAction::QuickPaste, "quick-paste", "クイックペースト (Quick paste)"},
};

void add_string(GVariantBuilder* builder, const char* key, std::string_view value) {
  const std::string text(value);
  g_variant_builder_add(builder, "{sv}", key, g_variant_new_string(text.c_str()));
}

// a(sa{sv}): our two shortcuts with their texts and the keys we suggest.
GVariant* shortcut_list(const std::string& show_preferred, const std::string& quick_paste_preferred) {
  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  for (const Described& d : kActions) {
    GVariantBuilder info;
    g_variant_builder_init(&info, G_VARIANT_TYPE_VARDICT);
    add_string(&info, "description", d.description);
    const std::string trigger =
        portal_trigger(d.action == DesktopShortcutAction::Show ? show_preferred : quick_paste_preferred);
    if (!trigger.empty()) add_string(&info, "preferred_trigger", trigger);
    const std::string id(d.id);
    g_variant_builder_add(&shortcuts, "(sa{sv})", id.c_str(), &info);
  }
  return g_variant_builder_end(&shortcuts);
}

}  // namespace

std::string_view portal_shortcut_id(DesktopShortcutAction action) {
  for (const Described& d : kActions) {
    if (d.action == action) return d.id;
  }
  return {};
}

std::optional<DesktopShortcutAction> portal_shortcut_action(std::string_view id) {
  for (const Described& d : kActions) {
    if (d.id == id) return d.action;
  }
  return std::nullopt;
}

std::string portal_trigger(std::string_view accelerator) {
  const auto parsed = parse_accelerator(accelerator);
  if (!parsed) return {};
  const auto keysym = keysym_for_vk(parsed->key);
  if (!keysym) return {};
  char name[64];
  if (xkb_keysym_get_name(*keysym, name, sizeof name) <= 0) return {};
  std::string trigger;
  if (parsed->mods.ctrl) trigger += "CTRL+";
  if (parsed->mods.alt) trigger += "ALT+";
  if (parsed->mods.shift) trigger += "SHIFT+";
  if (parsed->mods.win) trigger += "LOGO+";
  trigger += name;
  return trigger;
}

struct PortalShortcuts::State : std::enable_shared_from_this<PortalShortcuts::State> {
  std::unique_ptr<PortalBus> bus;
  mutable std::mutex mutex;
  std::string session;
  std::function<void(DesktopShortcutAction)> pressed;
  std::vector<DesktopShortcutBinding> bindings;
  std::string refusal;

  void refuse(std::string why) {
    std::fprintf(stderr, "marlovent: %s; bind the keys by hand to marlovent --show and marlovent --quick-paste\n",
                 why.c_str());
    std::lock_guard lock(mutex);
    bindings.clear();
    if (refusal.empty()) refusal = std::move(why);
  }

  // The session's handle, or why the desktop opened none. The shortcuts go
  // with it as well as with the binding: KDE binds only those the session
  // was opened with.
  core::Expected<std::string, std::string> open_session(const std::string& show_preferred,
                                                        const std::string& quick_paste_preferred) {
    const std::string token = PortalBus::new_token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    add_string(&options, "handle_token", token);
    add_string(&options, "session_handle_token", kSessionToken);
    g_variant_builder_add(&options, "{sv}", "shortcuts", shortcut_list(show_preferred, quick_paste_preferred));
    auto created =
        bus->request(kInterface, "CreateSession", g_variant_new("(a{sv})", &options), token, kSessionPatienceS);
    if (!created) return std::unexpected("the desktop's shortcut portal opened no session: " + created.error());
    const char* handle = nullptr;
    if (created->response != 0 || !g_variant_lookup(created->results.get(), "session_handle", "&s", &handle))
      return std::unexpected("the desktop refused the shortcut session (answer " + std::to_string(created->response) +
                             ")");
    return std::string(handle);
  }

  // a(sa{sv}): each shortcut with what the desktop tells of its keys.
  void take_bindings(GVariant* shortcuts) {
    std::vector<DesktopShortcutBinding> taken;
    GVariantIter iter;
    g_variant_iter_init(&iter, shortcuts);
    const char* id = nullptr;
    GVariant* info = nullptr;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &info)) {
      const auto action = portal_shortcut_action(id);
      const char* trigger = nullptr;
      if (action) {
        DesktopShortcutBinding binding{*action, {}};
        if (g_variant_lookup(info, "trigger_description", "&s", &trigger)) binding.trigger = trigger;
        taken.push_back(std::move(binding));
      }
      g_variant_unref(info);
    }
    std::lock_guard lock(mutex);
    bindings = std::move(taken);
  }

  void on_signal(GVariant* params, bool changed) {
    // The session handle is an object path by the interface's description;
    // some portals send it as a plain string.
    if (g_variant_n_children(params) < 2) return;
    Variant handle(g_variant_get_child_value(params, 0));
    Variant second(g_variant_get_child_value(params, 1));
    if (!g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_OBJECT_PATH) &&
        !g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_STRING))
      return;
    const char* session_handle = g_variant_get_string(handle.get(), nullptr);
    if (changed) {
      if (g_variant_is_of_type(second.get(), G_VARIANT_TYPE("a(sa{sv})")) && is_ours(session_handle))
        take_bindings(second.get());
      return;
    }
    if (!g_variant_is_of_type(second.get(), G_VARIANT_TYPE_STRING)) return;
    const auto action = portal_shortcut_action(g_variant_get_string(second.get(), nullptr));
    std::function<void(DesktopShortcutAction)> handler;
    {
      std::lock_guard lock(mutex);
      if (session.empty() || session != session_handle) return;
      handler = pressed;
    }
    if (action && handler) handler(*action);
  }

  bool is_ours(const char* handle) {
    std::lock_guard lock(mutex);
    return !session.empty() && session == handle;
  }

  // A session the desktop ends binds nothing any more; one we closed for a
  // new one is no longer ours.
  void watch_closed(const std::string& handle) {
    bus->subscribe_at(handle, "org.freedesktop.portal.Session", "Closed", [weak = weak_from_this(), handle](GVariant*) {
      if (auto live = weak.lock(); live && live->is_ours(handle.c_str()))
        live->refuse("the desktop closed the shortcut session");
    });
  }

  void close_session(const std::string& handle) {
    // The session object's own method, not the portal's.
    core::discard(bus->call_at(handle, "org.freedesktop.portal.Session", "Close", g_variant_new("()")),
                  "a session the desktop already closed needs no closing");
  }

  void run_bind(const std::string& show_preferred, const std::string& quick_paste_preferred) {
    // Keys to suggest need a session opened with them (see open_session).
    if (!show_preferred.empty() || !quick_paste_preferred.empty()) {
      std::string old;
      {
        std::lock_guard lock(mutex);
        old = session;
        session.clear();
      }
      if (!old.empty()) close_session(old);
      auto reopened = open_session(show_preferred, quick_paste_preferred);
      if (!reopened) {
        refuse(reopened.error());
        return;
      }
      {
        std::lock_guard lock(mutex);
        session = *reopened;
      }
      watch_closed(*reopened);
    }
    GVariant* shortcuts = shortcut_list(show_preferred, quick_paste_preferred);
    const std::string bind_token = PortalBus::new_token();
    GVariantBuilder bind_options;
    g_variant_builder_init(&bind_options, G_VARIANT_TYPE_VARDICT);
    add_string(&bind_options, "handle_token", bind_token);
    std::string session_handle;
    {
      std::lock_guard lock(mutex);
      session_handle = session;
    }
    auto bound =
        bus->request(kInterface, "BindShortcuts",
                     g_variant_new("(o@a(sa{sv})sa{sv})", session_handle.c_str(), shortcuts, "", &bind_options),
                     bind_token, kBindPatienceS);
    if (!bound) {
      refuse("the desktop bound no shortcut: " + bound.error());
      return;
    }
    if (bound->response != 0) {
      refuse("the desktop refused to bind the shortcuts (answer " + std::to_string(bound->response) + ")");
      return;
    }
    GVariant* answered = nullptr;
    if (g_variant_lookup(bound->results.get(), "shortcuts", "@a(sa{sv})", &answered)) {
      take_bindings(answered);
      g_variant_unref(answered);
    }
  }
};

core::Expected<std::unique_ptr<PortalShortcuts>, std::string> PortalShortcuts::connect(std::unique_ptr<PortalBus> bus) {
  if (bus->version(kInterface) == 0) return std::unexpected(std::string(kNoShortcutPortal));
  auto state = std::make_shared<State>();
  state->bus = std::move(bus);
  auto session = state->open_session({}, {});
  if (!session) {
    // Kept, refused, so that the settings tell it too.
    state->refuse(session.error());
    return std::unique_ptr<PortalShortcuts>(new PortalShortcuts(std::move(state)));
  }
  state->session = *session;
  state->watch_closed(*session);
  std::weak_ptr<State> weak = state;
  state->bus->subscribe(kInterface, "Activated", [weak](GVariant* params) {
    if (auto live = weak.lock()) live->on_signal(params, false);
  });
  state->bus->subscribe(kInterface, "ShortcutsChanged", [weak](GVariant* params) {
    if (auto live = weak.lock()) live->on_signal(params, true);
  });
  return std::unique_ptr<PortalShortcuts>(new PortalShortcuts(std::move(state)));
}

PortalShortcuts::~PortalShortcuts() = default;

void PortalShortcuts::bind(std::string show_preferred, std::string quick_paste_preferred,
                           std::function<void(DesktopShortcutAction)> pressed) {
  {
    std::lock_guard lock(state_->mutex);
    state_->pressed = std::move(pressed);
  }
  if (!refusal().empty()) return;
  // Its own thread: the desktop may ask the person first, for as long as
  // they take, and start-up goes on meanwhile.
  std::thread([state = state_, show = std::move(show_preferred), quick = std::move(quick_paste_preferred)] {
    core::set_current_thread_name("portal-shortcuts");
    state->run_bind(show, quick);
  }).detach();
}

std::vector<DesktopShortcutBinding> PortalShortcuts::bindings() const {
  std::lock_guard lock(state_->mutex);
  return state_->bindings;
}

std::string PortalShortcuts::refusal() const {
  std::lock_guard lock(state_->mutex);
  return state_->refusal;
}

}  // namespace marlovent::platform::wayland
