// The library's two modal dialogs as its exports run them, in plain types:
// message composition ("Build  Plexnote Message") and recipient selection
// ("Object  Selection"). They read the session's caches and send nothing.
// Without a running Qt application they end at once as cancelled.
#pragma once

#include <string>
#include <vector>

#include "libs/massnotify/core/record_list.h"

namespace massnotify::ui {

struct Caches {
  const RecordList<UserEntry>* users = nullptr;
  const RecordList<GroupEntry>* groups = nullptr;
  const RecordList<std::string>* customResponses = nullptr;
  const RecordList<TemplateEntry>* templates = nullptr;
};

struct ComposeResult {
  std::vector<std::string> users;
  std::vector<std::string> groups;
  std::string subject;
  int noSnooze = 0;
  std::string expiry;
  std::string body;
  char priority = 'M';
  std::string response;
  std::string templateName;
};

// IDOK or IDCANCEL. demoMode refuses to send; sendCaption, when not empty,
// replaces "SEND".
int RunComposeDialog(const Caches& caches, int demoMode, const std::string& sendCaption, ComposeResult& result);

struct SelectionResult {
  std::vector<std::string> users;
  std::vector<std::string> groups;
};
int RunSelectionDialog(const Caches& caches, const std::vector<std::string>& preselectedUsers,
                       const std::vector<std::string>& preselectedGroups, SelectionResult& result);

// Ends every open dialog of the library as cancelled (the log-off).
void CloseOpenDialogs();

}  // namespace massnotify::ui
