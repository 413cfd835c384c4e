// Starts the real program headless for the end-to-end tests: its
// application-data root, the offscreen platform, the file audio backend and
// the extra variables given; standard output and error go to one file.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/folders.h"

extern char** environ;

namespace e2e {

inline std::string ProgramFolder() {
  const char* dir = std::getenv("OSSARY_PROGRAM_DIR");
  return dir != nullptr ? dir : ".";
}

// The process id, or 0 when it could not be started. Variables named in
// extraEnv replace the test's own.
inline pid_t SpawnStation(const std::string& appData, const std::string& outputPath,
                          const std::vector<std::string>& extraEnv = {}) {
  std::vector<std::string> env;
  const std::vector<std::string> replaced = [&] {
    std::vector<std::string> names = {"OSSARY_APPDATA=", "QT_QPA_PLATFORM=", "OSSARY_AUDIO="};
    for (const std::string& e : extraEnv) names.push_back(e.substr(0, e.find('=') + 1));
    return names;
  }();
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool keep = true;
    for (const std::string& name : replaced) keep = keep && entry.rfind(name, 0) != 0;
    if (keep) env.push_back(entry);
  }
  env.push_back("OSSARY_APPDATA=" + appData);
  env.push_back("QT_QPA_PLATFORM=offscreen");
  env.push_back("OSSARY_AUDIO=file");
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string program = platform::JoinPath(ProgramFolder(), "ossary");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace e2e
