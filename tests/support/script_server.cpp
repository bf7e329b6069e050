/*
 * Ties a Python child to this object's lifetime through two pipes. The constructor blocks until
 * the child's first output line arrives and parses it as the port; the write end of the child's
 * input stays open until the destructor closes it.
 */
#include "support/script_server.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace marlovent::test_support {

ScriptServer::ScriptServer(const std::string& script, const std::vector<std::string>& args, std::size_t piece) {
  int to_child[2];
  int from_child[2];
  // An early return leaves port_ at 0, so running() is false.
  if (::pipe(to_child) != 0) return;
  if (::pipe(from_child) != 0) {
    ::close(to_child[0]);
    ::close(to_child[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  // If the child kept this write end of its own input, closing ours would never give it end of
  // file.
  posix_spawn_file_actions_addclose(&actions, to_child[1]);
  posix_spawn_file_actions_addclose(&actions, from_child[0]);
  std::vector<std::string> argv_text{"/usr/bin/python3", script};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.push_back("FEED_PIECE=" + std::to_string(piece));
  // Pointers are taken only once env_text is complete, as growing it could move the strings.
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  stdin_ = to_child[1];
  if (spawned != 0) {
    // Keeps the destructor from waiting for a child that never started.
    pid_ = -1;
    ::close(from_child[0]);
    return;
  }
  // If the child exits without printing, read meets end of file because our write end is closed;
  // atoi then gives 0.
  std::string line;
  char c = 0;
  while (::read(from_child[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(from_child[0]);
  port_ = static_cast<std::uint16_t>(std::atoi(line.c_str()));
}

ScriptServer::~ScriptServer() {
  if (stdin_ >= 0) ::close(stdin_);
  if (pid_ <= 0) return;
  int status = 0;
  // 50 polls of 20 ms make up the second of grace.
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
    ::usleep(20'000);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
}

}  // namespace marlovent::test_support
