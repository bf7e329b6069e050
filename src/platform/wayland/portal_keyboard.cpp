/*
 * Types keys through the portal's RemoteDesktop interface. connect() checks that a keyboard is
 * offered and leaves State::start() to a detached thread, which creates a session, selects the
 * keyboard and waits for the desktop's consent. The session handle, shared under State's mutex, is
 * the link to send(): while it is empty no key is accepted, and the session's Closed signal
 * empties it again. The restore token goes from the store into the device selection, and a new one
 * comes back with the grant.
 */
#include "platform/wayland/portal_keyboard.h"

#include <gio/gio.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/named_thread.h"
#include "core/private_files.h"
#include "platform/keysyms.h"

namespace marlovent::platform::wayland {

namespace {

constexpr std::string_view kInterface = "org.freedesktop.portal.RemoteDesktop";
constexpr std::uint32_t kKeyboard = 1;
// Kept until the person revokes it.
constexpr std::uint32_t kPersistUntilRevoked = 2;
// The first version that keeps a grant across sessions.
constexpr std::uint32_t kRestoreVersion = 2;
// The desktop asks the person at Start; they may take their time.
constexpr int kStartPatienceS = 600;
constexpr int kStepPatienceS = 60;
// A token is short; anything longer in the file is not one of ours.
constexpr std::size_t kTokenMax = 4096;

// Copies the view to get a terminated string; the builder takes over the new variant.
void add_string(GVariantBuilder* builder, const char* key, std::string_view value) {
  const std::string text(value);
  g_variant_builder_add(builder, "{sv}", key, g_variant_new_string(text.c_str()));
}

// The result is a floating reference, which the g_variant_new() it is passed to takes over.
GVariant* options_with_token(const std::string& token) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  add_string(&options, "handle_token", token);
  return g_variant_builder_end(&options);
}

}  // namespace

std::optional<std::string> PortalTokenStore::load() const {
  std::ifstream in(path_, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte over the limit is read to tell a full file from a longer one: 4096 bytes are
  // accepted, while a larger file yields 4097 and is turned down.
  std::string token(kTokenMax + 1, '\0');
  in.read(token.data(), static_cast<std::streamsize>(token.size()));
  token.resize(static_cast<std::size_t>(in.gcount()));
  if (token.empty() || token.size() > kTokenMax) return std::nullopt;
  return token;
}

bool PortalTokenStore::store(std::string_view token) const {
  return core::write_private_file_atomic(path_, token).has_value();
}

void PortalTokenStore::forget() const {
  // A file that isn't there is no error: the aim is only that no token is left to load.
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

// Shared by the PortalKeyboard and the thread that runs start(), so it outlives whichever ends
// first. The mutex guards `session` alone.
struct PortalKeyboard::State : std::enable_shared_from_this<PortalKeyboard::State> {
  State(std::unique_ptr<PortalBus> b, PortalTokenStore t) : bus(std::move(b)), tokens(std::move(t)) {}
  std::unique_ptr<PortalBus> bus;
  PortalTokenStore tokens;
  std::mutex mutex;
  // Set once the desktop granted the keyboard.
  std::string session;

  // Blocks through three requests, each needing the one before, so it runs on its own thread. An
  // early return leaves `session` empty, and start() is not tried again.
  void start() {
    const std::uint32_t version = bus->version(kInterface);
    const std::string token = PortalBus::new_token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    // This token names the request and must be the one given to request(); the session gets a
    // second one of its own.
    add_string(&options, "handle_token", token);
    add_string(&options, "session_handle_token", PortalBus::new_token());
    auto created =
        bus->request(kInterface, "CreateSession", g_variant_new("(a{sv})", &options), token, kStepPatienceS);
    const char* handle = nullptr;
    if (!created || created->response != 0 ||
        !g_variant_lookup(created->results.get(), "session_handle", "&s", &handle))
      return;
    // `handle` points into the reply's results, so the text is copied for the later steps.
    const std::string session_handle = handle;

    const std::string select_token = PortalBus::new_token();
    GVariantBuilder select;
    g_variant_builder_init(&select, G_VARIANT_TYPE_VARDICT);
    add_string(&select, "handle_token", select_token);
    g_variant_builder_add(&select, "{sv}", "types", g_variant_new_uint32(kKeyboard));
    // An older portal is sent neither option, so a stored token isn't even read for it.
    if (version >= kRestoreVersion) {
      g_variant_builder_add(&select, "{sv}", "persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
      if (const auto stored = tokens.load()) add_string(&select, "restore_token", *stored);
    }
    auto selected = bus->request(kInterface, "SelectDevices", g_variant_new("(oa{sv})", session_handle.c_str(), &select),
                                 select_token, kStepPatienceS);
    if (!selected || selected->response != 0) return;

    const std::string start_token = PortalBus::new_token();
    // "@a{sv}" takes a finished variant, where the plain "a{sv}" of the calls above takes a
    // builder's address.
    auto started = bus->request(kInterface, "Start",
                                g_variant_new("(os@a{sv})", session_handle.c_str(), "", options_with_token(start_token)),
                                start_token, kStartPatienceS);
    // A call that failed or ran out its 600 seconds is treated like a refusal, and the stored
    // token goes too.
    if (!started || started->response != 0) {
      // A refused or stale grant is not offered again.
      tokens.forget();
      std::fprintf(stderr, "marlovent: the desktop did not let Marlovent type (%s): pastes leave the item on the "
                   "clipboard for Ctrl+V\n",
                   started ? ("answer " + std::to_string(started->response)).c_str() : started.error().c_str());
      return;
    }
    // A bit mask of what was granted: 3 contains the keyboard's bit and goes on, 2 does not and
    // ends here.
    std::uint32_t devices = 0;
    if (!g_variant_lookup(started->results.get(), "devices", "u", &devices) || (devices & kKeyboard) == 0) return;
    // Each grant hands out a new token and spends the old one.
    const char* restore = nullptr;
    // A failed write is let pass: the session just granted works without the file.
    if (g_variant_lookup(started->results.get(), "restore_token", "&s", &restore) && *restore != '\0')
      (void)tokens.store(restore);
    {
      // Published last, so send() never sees a session that is still waiting for consent.
      std::lock_guard lock(mutex);
      session = session_handle;
    }
    // A session the desktop ends sends no keys any more: the paste says so.
    bus->subscribe_at(session_handle, "org.freedesktop.portal.Session", "Closed",
                      [weak = weak_from_this(), session_handle](GVariant*) {
                        // Held weakly because State owns the bus and the bus keeps this handler: a
                        // strong pointer would close a circle and State would never be freed.
                        auto live = weak.lock();
                        if (!live) return;
                        std::lock_guard lock(live->mutex);
                        if (live->session == session_handle) live->session.clear();
                      });
  }
};

core::Expected<std::unique_ptr<PortalKeyboard>, std::string> PortalKeyboard::connect(std::unique_ptr<PortalBus> bus,
                                                                                   PortalTokenStore tokens) {
  if (bus->version(kInterface) == 0) return std::unexpected(std::string("the desktop portal offers no keyboard"));
  auto available = bus->call("org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", std::string(kInterface).c_str(), "AvailableDeviceTypes"));
  // Stays 0 when the call fails or the property has another type, which then reads as no keyboard.
  std::uint32_t types = 0;
  if (available) {
    GVariant* value = nullptr;
    g_variant_get(available->get(), "(v)", &value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) types = g_variant_get_uint32(value);
    g_variant_unref(value);
  }
  if ((types & kKeyboard) == 0) return std::unexpected(std::string("the desktop portal offers no keyboard"));
  auto state = std::make_shared<State>(std::move(bus), std::move(tokens));
  // The thread holds its own reference to State, so the keyboard may be destroyed while the
  // desktop is still asking.
  std::thread([state] {
    core::set_current_thread_name("portal-keyboard");
    state->start();
  }).detach();
  return std::unique_ptr<PortalKeyboard>(new PortalKeyboard(std::move(state)));
}

PortalKeyboard::~PortalKeyboard() = default;

// Returns how many events from the front were accepted, stopping at the first that can't be sent:
// if the third of four has no keysym, the result is 2 and the fourth is not tried.
std::size_t PortalKeyboard::send(std::span<const InputEvent> events) {
  std::string session;
  {
    // Copied so that the lock is not held during the calls below, which may each block until their
    // timeout; the Closed handler needs the same mutex.
    std::lock_guard lock(state_->mutex);
    session = state_->session;
  }
  if (session.empty()) return 0;
  std::size_t accepted = 0;
  for (const InputEvent& event : events) {
    if (event.kind != InputEvent::Kind::Key) break;
    // Ctrl, Shift and Alt of either side are the left keys for us.
    Vk vk = event.vk();
    if (vk == VK_CONTROL) vk = VK_LCONTROL;
    if (vk == VK_SHIFT) vk = VK_LSHIFT;
    if (vk == VK_MENU) vk = VK_LMENU;
    const auto keysym = keysym_for_vk(vk);
    if (!keysym) break;
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    // Each call waits for its reply before the next event goes out, which keeps presses and
    // releases in order. The last argument is 1 for a press and 0 for a release.
    auto sent = state_->bus->call(kInterface, "NotifyKeyboardKeysym",
                                  g_variant_new("(oa{sv}iu)", session.c_str(), &options,
                                                static_cast<std::int32_t>(*keysym), event.up ? 0u : 1u));
    if (!sent) break;
    ++accepted;
  }
  return accepted;
}

}  // namespace marlovent::platform::wayland
