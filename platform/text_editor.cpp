/*
 * Keeps the configured editor command under one mutex and returns it by value, so a caller's copy
 * stays intact when another thread sets a new command.
 */
#include "platform/text_editor.h"

#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

std::mutex g_lock;
std::string g_command;

}  // namespace

std::string TextEditorCommand() {
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_command.empty()) return g_command;
  }
  const char* env = std::getenv("OSSARY_TEXT_EDITOR");
  if (env != nullptr && *env != '\0') return env;
  return "xdg-open";
}

void SetTextEditorCommand(std::string command) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_command = std::move(command);
}

}  // namespace platform
