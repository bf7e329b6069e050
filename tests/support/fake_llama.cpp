/*
 * Writes an executable shell script that plays the runtime, then reads back the files its runs
 * leave in the folder. The constructor puts a fixed recording part before the caller's behaviour
 * lines, and the static helpers build such lines.
 */
#include "support/fake_llama.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace marlovent::test_support {

namespace {

// A file that cannot be opened reads as empty text, so runs() gives 0 before the first run.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Single-quoted for the shell: every ' becomes '\''.
std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  // The quote is closed, an escaped one added, and the quote reopened: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// What the runtime prints after an answer, as recorded from it.
const std::string kClosing = " [end of text]\n\n\n";

}  // namespace

FakeLlama::FakeLlama(const std::filesystem::path& folder, const std::string& behaviour)
    : folder_(folder), executable_(folder / "llama-completion") {
  std::filesystem::create_directories(folder);
  std::ofstream script(executable_, std::ios::binary | std::ios::trunc);
  // args.txt is emptied at each start and so describes the last run, while runs.txt gains a line
  // per run. The prompt file must be the fourth argument. The behaviour lines come last and can
  // use $prompt and $here.
  script << "#!/bin/sh\n"
         << "here=" << shell_quote(folder.string()) << "\n"
         << ": > \"$here/args.txt\"\n"
         << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$here/args.txt\"; done\n"
         << "echo x >> \"$here/runs.txt\"\n"
         << "prompt=\"$4\"\n"
         << "cp \"$prompt\" \"$here/prompt-copy.txt\"\n"
         << behaviour << "\n";
  // Flushes the script and releases it, since Linux refuses to execute a file still open for
  // writing.
  script.close();
  ::chmod(executable_.c_str(), 0755);
}

std::vector<std::string> FakeLlama::recorded_arguments() const {
  std::vector<std::string> arguments;
  std::istringstream lines(read_file(folder_ / "args.txt"));
  for (std::string line; std::getline(lines, line);) arguments.push_back(line);
  return arguments;
}

std::string FakeLlama::recorded_prompt() const { return read_file(folder_ / "prompt-copy.txt"); }

int FakeLlama::runs() const {
  const std::string text = read_file(folder_ / "runs.txt");
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

std::string FakeLlama::prints(const std::string& text) { return "printf '%s' " + shell_quote(text); }

std::string FakeLlama::answers(const std::string& text) { return prints(text + kClosing); }

// The lines must not end in a semicolon: one is added here, and two in a row are a shell syntax
// error.
std::string FakeLlama::answering(const std::string& lines) { return "{ " + lines + "; }; " + prints(kClosing); }

std::string FakeLlama::upper_cases_prompt() { return "tr 'a-z' 'A-Z' < \"$prompt\""; }

}  // namespace marlovent::test_support
