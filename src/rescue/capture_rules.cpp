#include "rescue/capture_rules.h"

#include <array>
#include <utility>

#include "core/text_helpers.h"
#include "core/utf8.h"
#include "privacy/app_keys.h"
#include "rescue/snapshot_save.h"

namespace marlovent::rescue {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kDisplayNames = {{
    {"brave", "Brave"},
    {"chrome", "Google Chrome"},
    {"msedge", "Microsoft Edge"},
    {"firefox", "Firefox"},
    {"slack", "Slack"},
    {"teams", "Microsoft Teams"},
    {"msteams", "Microsoft Teams"},
    {"ms-teams", "Microsoft Teams"},
    {"excel", "Microsoft Excel"},
    {"winword", "Microsoft Word"},
    {"outlook", "Outlook"},
    {"notepad", "Notepad"},
}};

// Terminals keep their own scrollback (and their accessible text is the
// whole of it), and our own windows hold nothing typed elsewhere.
constexpr std::array<std::string_view, 26> kExcludedSourceKeys = {
    "wt",           "cmd",          "pwsh",          "conhost",     "powershell",     "windowsterminal",
    "marlovent",    "xterm",        "uxterm",        "gnome-terminal-server",         "gnome-terminal",
    "konsole",      "xfce4-terminal", "mate-terminal", "lxterminal", "qterminal",      "terminator",
    "tilix",        "alacritty",    "kitty",         "wezterm-gui", "foot",           "urxvt",
    "rxvt",         "st",           "kgx",
};

constexpr std::array<std::string_view, 21> kExcludedTitleWords = {
    "incognito",    "inprivate", "private browsing", "private window",   "シークレット", "プライベート",
    "bank",         "banking",   "brokerage",        "securities",       "security",     "security settings",
    "payment",      "checkout",  "paypal",           "stripe dashboard", "銀行",         "証券",
    "セキュリティ", "決済",      "支払い",
};

constexpr std::array<std::string_view, 4> kPasswordWords = {"password", "passwd", "passcode", "パスワード"};

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
  const std::string lower = core::ascii_lower(text);
  for (const auto word : words) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string_view file_name_part(std::string_view path) {
  const auto slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

WindowSourceInfo window_source_from(const std::optional<std::string>& image_path,
                                    const std::optional<std::string>& title) {
  WindowSourceInfo source;
  if (image_path) {
    const std::string path = core::to_valid_utf8_lossy(*image_path);
    source.process_name = trim_truncate_optional_text(std::string(file_name_part(path)), 120);
  }
  if (source.process_name) {
    std::string key = privacy::normalize_app_key(*source.process_name);
    if (!key.empty()) source.app_key = std::move(key);
    std::string name = app_display_name_for_key(*source.process_name);
    if (!core::trim_unicode_whitespace(name).empty()) source.app_name = std::move(name);
  }
  if (title) source.window_title = trim_truncate_optional_text(core::to_valid_utf8_lossy(*title), WINDOW_TITLE_MAX_CHARS);
  return source;
}

WindowSourceInfo read_window_source_info(platform::Desktop& desktop, platform::Processes& processes,
                                         platform::Wnd window) {
  return read_process_source_info(processes, desktop.pid_of(window), desktop.title(window));
}

WindowSourceInfo read_process_source_info(platform::Processes& processes, std::uint32_t pid,
                                          const std::optional<std::string>& title) {
  std::optional<std::string> image_path;
  if (pid != 0) {
    image_path = processes.is_own(pid) ? std::optional<std::string>(std::string(OWN_PROCESS_NAME))
                                       : processes.image_path(pid);
  }
  return window_source_from(image_path, title);
}

std::string app_display_name_for_key(std::string_view process_name) {
  const std::string key = privacy::normalize_app_key(process_name);
  if (key.empty()) return std::string(core::trim_unicode_whitespace(process_name));
  for (const auto& [known, display] : kDisplayNames) {
    if (known == key) return std::string(display);
  }
  return key;
}

std::optional<std::string> to_capture_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string valid = core::to_valid_utf8_lossy(*text);
  if (core::trim_unicode_whitespace(valid).empty()) return std::nullopt;
  return core::truncate_chars(valid, CAPTURE_MAX_CONTENT_CHARS);
}

std::optional<std::string> build_field_hint(const FocusedElementInfo& element) {
  std::vector<std::string> parts;
  if (auto name = trim_truncate_optional_text(element.name, 120)) parts.push_back(std::move(*name));
  if (auto type = trim_truncate_optional_text(element.localized_control_type, 120)) {
    bool repeated = false;
    for (const auto& part : parts) repeated = repeated || core::ascii_iequals(part, *type);
    if (!repeated) parts.push_back(std::move(*type));
  }
  if (parts.empty()) {
    if (auto class_name = trim_truncate_optional_text(element.class_name, 120)) parts.push_back(std::move(*class_name));
  }
  if (parts.empty()) {
    if (!element.control_type) return std::nullopt;
    return "control:" + std::to_string(*element.control_type);
  }
  std::string joined;
  for (const auto& part : parts) {
    if (!joined.empty()) joined += " / ";
    joined += part;
  }
  return core::truncate_chars(joined, 120);
}

std::optional<std::string_view> evaluate_capture_skip_reason(const WindowSourceInfo& source,
                                                             const FocusedElementInfo* element) {
  if (source.process_name && privacy::is_password_manager_app(*source.process_name)) {
    return capture_failure::kExcludedSourceApp;
  }
  if (source.app_key) {
    const std::string key = privacy::normalize_app_key(*source.app_key);
    bool excluded = privacy::is_password_manager_app(*source.app_key);
    for (const auto terminal : kExcludedSourceKeys) excluded = excluded || key == terminal;
    if (excluded) return capture_failure::kExcludedSourceApp;
  }
  if (source.window_title && contains_any(*source.window_title, kExcludedTitleWords)) {
    return capture_failure::kExcludedWindow;
  }
  if (element == nullptr) return std::nullopt;
  if (element->is_password) return capture_failure::kPasswordField;
  for (const auto* text : {&element->name, &element->class_name, &element->localized_control_type}) {
    if (*text && contains_any(**text, kPasswordWords)) return capture_failure::kPasswordField;
  }
  return std::nullopt;
}

WorkSnapshotCaptureResult failed_work_snapshot_capture(WindowSourceInfo source, const FocusedElementInfo* element,
                                                       std::string_view reason) {
  WorkSnapshotCaptureResult result;
  result.app_key = std::move(source.app_key);
  result.app_name = std::move(source.app_name);
  result.window_title = std::move(source.window_title);
  if (element != nullptr) result.field_hint = build_field_hint(*element);
  result.failure_reason = std::string(reason);
  return result;
}

WorkSnapshotCaptureResult complete_work_snapshot_capture(WindowSourceInfo source, const FocusedElementInfo& element,
                                                         std::string text) {
  if (auto skip = evaluate_capture_skip_reason(source, &element)) {
    return failed_work_snapshot_capture(std::move(source), &element, *skip);
  }
  if (core::trim_unicode_whitespace(text).empty()) {
    return failed_work_snapshot_capture(std::move(source), &element, capture_failure::kEmptyContent);
  }
  WorkSnapshotCaptureResult result;
  result.captured = true;
  result.app_key = std::move(source.app_key);
  result.app_name = std::move(source.app_name);
  result.window_title = std::move(source.window_title);
  result.field_hint = build_field_hint(element);
  result.content = core::truncate_chars(text, CAPTURE_MAX_CONTENT_CHARS);
  return result;
}

}  // namespace marlovent::rescue
