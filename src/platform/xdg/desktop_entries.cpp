/*
 * Turns the text of desktop entry files into records of display name, program file names and
 * window class, then finds the record that fits a running program. A lookup takes the mutex, lets
 * refresh_locked reread the folders if their timestamps differ, and scans entries_ from front to
 * back. On a reread, each file goes through read_small_file and parse_indexed, which picks the
 * localized name and splits the Exec line. The first match wins, so the order in which
 * refresh_locked fills entries_ is part of the result.
 */
#include "platform/xdg/desktop_entries.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <system_error>

namespace marlovent::platform::xdg {
namespace {

namespace fs = std::filesystem;

// An entry file larger than this is no desktop entry.
constexpr std::uintmax_t kMaxEntryBytes = 256 * 1024;

// The result is a view into `text` and must not outlive it. Stripping \r lets files with CRLF line
// ends parse like the others.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has. The
  // casts are needed since std::tolower is undefined for a negative char.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A string value's escapes: \s, \n, \t, \r and \\.
std::string unescape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out.push_back(value[i]);
      continue;
    }
    switch (value[++i]) {
      case 's': out.push_back(' '); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      // This turns a doubled backslash into one, and drops the backslash of an unknown escape, so
      // \x becomes x.
      default: out.push_back(value[i]); break;
    }
  }
  return out;
}

// The arguments of an Exec line: split at spaces, double quotes grouping
// and their backslash escapes undone.
std::vector<std::string> exec_arguments(std::string_view exec) {
  std::vector<std::string> args;
  std::string current;
  // `any` remembers that a quote was opened, so that "" still counts as an argument although
  // `current` is empty.
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted) {
      if (c == '\\' && i + 1 < exec.size()) {
        current.push_back(exec[++i]);
      } else if (c == '"') {
        quoted = false;
      } else {
        current.push_back(c);
      }
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ' ' || c == '\t') {
      if (any || !current.empty()) args.push_back(std::move(current));
      current.clear();
      any = false;
    } else {
      current.push_back(c);
    }
  }
  // The last argument has no space after it to end it. An unclosed quote also ends here, keeping
  // what was collected.
  if (any || !current.empty()) args.push_back(std::move(current));
  return args;
}

std::string file_name(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The program Exec starts: past `env` and its assignments. A shell or an
// interpreter runs a script that names no program of its own: none.
std::optional<std::string> exec_program(std::string_view exec) {
  const auto args = exec_arguments(exec);
  std::size_t at = 0;
  if (at < args.size() && file_name(args[at]) == "env") {
    ++at;
    // For `env -u LANG FOO=1 /usr/bin/gimp-2.10 %U` this steps over -u with LANG, then FOO=1, and
    // stops at the path, so the result is gimp-2.10.
    while (at < args.size() && (args[at].find('=') != std::string::npos || args[at].starts_with('-'))) {
      // The variable -u unsets is its own argument.
      if (args[at] == "-u" || args[at] == "--unset") ++at;
      ++at;
    }
  }
  // A closing -u without its variable moves `at` one past the size, hence >= rather than ==.
  if (at >= args.size()) return std::nullopt;
  std::string program = file_name(args[at]);
  constexpr std::array<std::string_view, 8> kRunners = {"sh", "bash", "dash", "zsh", "python3", "python", "perl",
                                                        "flatpak"};
  // The file name is empty when the path ends in a slash. A runner's name would otherwise match
  // every process of that shell or interpreter to this one entry.
  if (program.empty() || std::ranges::find(kRunners, program) != kRunners.end()) return std::nullopt;
  return program;
}

// The keys a localestring is looked up by, best first:
// lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang.
std::vector<std::string> locale_keys(std::string_view locale) {
  std::string_view rest = locale;
  std::string_view modifier;
  // The modifier is cut off before the codeset because it stands last: "sr_RS.UTF-8@latin" gives
  // sr_RS@latin, sr_RS, sr@latin and sr. Cutting at the dot first would lose it.
  if (const auto at = rest.find('@'); at != std::string_view::npos) {
    modifier = rest.substr(at + 1);
    rest = rest.substr(0, at);
  }
  if (const auto dot = rest.find('.'); dot != std::string_view::npos) rest = rest.substr(0, dot);
  std::string_view lang = rest, country;
  if (const auto underscore = rest.find('_'); underscore != std::string_view::npos) {
    lang = rest.substr(0, underscore);
    country = rest.substr(underscore + 1);
  }
  std::vector<std::string> keys;
  // Without keys, parse_indexed goes straight to the unlocalized Name.
  if (lang.empty() || lang == "C" || lang == "POSIX") return keys;
  const std::string base(lang);
  if (!country.empty() && !modifier.empty()) keys.push_back(base + "_" + std::string(country) + "@" + std::string(modifier));
  if (!country.empty()) keys.push_back(base + "_" + std::string(country));
  if (!modifier.empty()) keys.push_back(base + "@" + std::string(modifier));
  keys.push_back(base);
  return keys;
}

// An indexed entry, whether it asks not to be shown (helpers, URL
// handlers: those name a program only by its window class), and whether it
// starts the program plainly, with no option but the files it opens: the
// program's own entry, where others of it start a mode of it
// ("mousepad --preferences").
struct Indexed {
  DesktopEntry entry;
  bool no_display = false;
  bool plain = false;
};

bool plain_exec(std::string_view exec) {
  const auto args = exec_arguments(exec);
  // The emptiness test must come first, as begin() + 1 is invalid on an empty vector. `gimp-2.10
  // %U` is plain; `env FOO=1 gimp` is not, since its later arguments are no field codes.
  return !args.empty() && std::all_of(args.begin() + 1, args.end(), [](const std::string& arg) {
    return arg.size() == 2 && arg[0] == '%';
  });
}

// A list of strings as the entry spells it: separated by semicolons.
std::vector<std::string> semicolon_list(std::string_view list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < list.size()) {
    auto end = list.find(';', start);
    if (end == std::string_view::npos) end = list.size();
    // Empty items are dropped, so "GTK;;Utility;" gives GTK and Utility, and the usual closing
    // semicolon adds nothing.
    if (const auto item = trim(list.substr(start, end - start)); !item.empty()) out.emplace_back(item);
    start = end + 1;
  }
  return out;
}

std::optional<Indexed> parse_indexed(std::string_view text, std::string_view locale) {
  const auto keys = locale_keys(locale);
  std::map<std::string, std::string, std::less<>> values;
  bool in_entry = false, seen_entry = false;
  std::size_t start = 0;
  // With <= a text that ends in a newline gets one more, empty line, which is skipped; `start`
  // then passes the size and the loop ends.
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Only the first group is the entry; actions come after it.
      if (seen_entry) break;
      in_entry = line == "[Desktop Entry]";
      // This stays false for a group before [Desktop Entry], so such a group is passed over rather
      // than ending the parse.
      seen_entry = in_entry;
      continue;
    }
    if (!in_entry) continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string key(trim(line.substr(0, equals)));
    // The first of repeated keys wins. Localized keys are stored whole, brackets included, which
    // is how the name lookup below asks for them.
    if (!values.contains(key)) values.emplace(key, unescape(trim(line.substr(equals + 1))));
  }
  const auto value = [&](std::string_view key) -> std::string {
    const auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
  };
  // An absent key reads as an empty string, so an entry without Type is refused too.
  if (value("Type") != "Application" || value("Hidden") == "true") return std::nullopt;
  std::string name;
  for (const std::string& key : keys) {
    // An empty translation counts as missing and the next, less specific key is tried.
    if (name = value("Name[" + key + "]"); !name.empty()) break;
  }
  if (name.empty()) name = value("Name");
  if (name.empty()) return std::nullopt;
  Indexed out;
  out.entry.name = std::move(name);
  // Exec may carry arguments and wrappers, while TryExec is taken as a bare path. TryExec can
  // therefore still supply a program when Exec starts a shell. With Exec=/usr/bin/gimp-2.10 %U and
  // TryExec=gimp-2.10 the name is kept once.
  for (const std::string_view key : {"Exec", "TryExec"}) {
    const std::string line = value(key);
    auto program = key == "Exec" ? exec_program(line) : std::optional<std::string>(file_name(line));
    if (program && !program->empty() && std::ranges::find(out.entry.programs, *program) == out.entry.programs.end()) {
      out.entry.programs.push_back(std::move(*program));
    }
  }
  out.entry.startup_wm_class = value("StartupWMClass");
  for (const std::string& category : semicolon_list(value("Categories"))) {
    if (category == "TerminalEmulator") out.entry.terminal = true;
  }
  out.no_display = value("NoDisplay") == "true";
  out.plain = plain_exec(value("Exec"));
  return out;
}

std::optional<std::string> read_small_file(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  // The size is checked before anything is read: 262144 bytes still pass, one more does not. A
  // path whose size can't be had is refused here as well.
  if (error || size > kMaxEntryBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Null, empty and relative values all count as unset, which lets callers pass std::getenv results
// directly and fall back.
std::optional<fs::path> absolute_dir(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

// The no_display and plain flags are dropped here, so a NoDisplay entry is returned with its
// programs; only the index clears them.
std::optional<DesktopEntry> parse_desktop_entry(std::string_view text, std::string_view locale) {
  auto indexed = parse_indexed(text, locale);
  if (!indexed) return std::nullopt;
  return std::move(indexed->entry);
}

std::string message_locale_from_environment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // A variable set to the empty string is passed over like an unset one.
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

std::vector<fs::path> application_dirs_from_environment() {
  std::vector<fs::path> dirs;
  // A relative XDG_DATA_HOME also falls back to HOME. The user's folder goes in first because
  // earlier folders take precedence in the index.
  if (auto home = absolute_dir(std::getenv("XDG_DATA_HOME"))) {
    dirs.push_back(*home / "applications");
  } else if (auto user = absolute_dir(std::getenv("HOME"))) {
    dirs.push_back(*user / ".local" / "share" / "applications");
  }
  const char* data_dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = data_dirs != nullptr && *data_dirs != '\0' ? data_dirs : "/usr/local/share:/usr/share";
  std::stringstream parts(list);
  for (std::string part; std::getline(parts, part, ':');) {
    // Empty pieces, as in "/a::/b", are rejected by absolute_dir and add no folder.
    if (auto dir = absolute_dir(part.c_str())) dirs.push_back(*dir / "applications");
  }
  return dirs;
}

DesktopEntryIndex::DesktopEntryIndex(std::vector<fs::path> dirs, std::string locale)
    : dirs_(std::move(dirs)), locale_(std::move(locale)) {}

// The caller must hold mutex_, since this rewrites stamps_, read_ and entries_. It compares the
// modification time of each listed folder itself.
void DesktopEntryIndex::refresh_locked() {
  std::vector<fs::file_time_type> stamps;
  for (const fs::path& dir : dirs_) {
    std::error_code error;
    stamps.push_back(fs::last_write_time(dir, error));
    // A folder that can't be read gets a fixed stamp, so it compares equal from call to call until
    // it appears.
    if (error) stamps.back() = fs::file_time_type::min();
  }
  // read_ forces the first pass even where the stamps already match, as they do for an empty
  // folder list.
  if (read_ && stamps == stamps_) return;
  // The stamps were taken before the files are read, so a folder that changes during the read
  // differs at the next call and is read again.
  stamps_ = std::move(stamps);
  read_ = true;
  entries_.clear();
  // The program's own entries first, then those of its modes, then the
  // hidden ones.
  std::vector<DesktopEntry> modes, hidden;
  // The desktop file id: the path below its folder, '/' read as '-'.
  std::set<std::string> ids;
  for (const fs::path& dir : dirs_) {
    std::error_code error;
    std::vector<fs::path> files;
    // A missing folder sets `error` at once and contributes no files; the other folders are still
    // read.
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (it->path().extension() == ".desktop" && it->is_regular_file(error)) files.push_back(it->path());
    }
    // Directory order is unspecified. Sorting makes the choice between entries that match equally
    // well the same on each read.
    std::ranges::sort(files);
    for (const fs::path& file : files) {
      // For example, kde/foo.desktop below the folder becomes kde-foo.desktop.
      std::string id = file.lexically_relative(dir).generic_string();
      std::ranges::replace(id, '/', '-');
      // The id is claimed before the file is read or parsed. A user's copy with Hidden=true thus
      // yields no entry itself and still blocks the system's entry of that id.
      if (!ids.insert(std::move(id)).second) continue;
      const auto text = read_small_file(file);
      if (!text) continue;
      auto indexed = parse_indexed(*text, locale_);
      if (!indexed) continue;
      // Without programs such an entry can be found by its window class only.
      if (indexed->no_display) indexed->entry.programs.clear();
      (indexed->no_display ? hidden : indexed->plain ? entries_ : modes).push_back(std::move(indexed->entry));
    }
  }
  std::ranges::move(modes, std::back_inserter(entries_));
  std::ranges::move(hidden, std::back_inserter(entries_));
}

std::optional<std::string> DesktopEntryIndex::app_name(std::string_view process, std::string_view window_class) {
  auto entry = entry_of(process, window_class);
  if (!entry) return std::nullopt;
  return std::move(entry->name);
}

// All entries are tried by window class before any is tried by process. The result is a copy, so
// it stays valid after the lock is released and a later refresh replaces entries_.
std::optional<DesktopEntry> DesktopEntryIndex::entry_of(std::string_view process, std::string_view window_class) {
  std::lock_guard lock(mutex_);
  refresh_locked();
  // Entries without StartupWMClass hold an empty string, so an empty window class would match the
  // first of them.
  if (!window_class.empty()) {
    for (const DesktopEntry& entry : entries_) {
      if (equal_ignoring_case(entry.startup_wm_class, window_class)) return entry;
    }
  }
  if (!process.empty()) {
    for (const DesktopEntry& entry : entries_) {
      if (std::ranges::any_of(entry.programs, [&](const std::string& p) { return equal_ignoring_case(p, process); })) {
        return entry;
      }
    }
  }
  return std::nullopt;
}

}  // namespace marlovent::platform::xdg
