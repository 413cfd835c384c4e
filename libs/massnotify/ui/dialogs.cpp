/*
 * Each function runs one modal dialog to its end: the inputs go into its fields before Initialise,
 * exec blocks until it closes, and the choice is copied out only on IDOK. After a cancel the
 * caller's result is unchanged.
 */
#include "libs/massnotify/ui/dialogs.h"

#include <QApplication>

#include "libs/massnotify/ui/create_message_dialog.h"
#include "libs/massnotify/ui/object_selection_dialog.h"
#include "platform/ui_services.h"

namespace massnotify::ui {

int RunComposeDialog(const Caches& caches, int demoMode, const std::string& sendCaption, ComposeResult& result) {
  // Qt aborts the process if a widget is built without an application object.
  if (QApplication::instance() == nullptr) return IDCANCEL;
  CCreatePlexnoteMessageDlg dialog;
  dialog.caches = caches;
  dialog.demoMode = demoMode;
  dialog.sendCaption = sendCaption;
  dialog.Initialise();
  if (dialog.exec() != IDOK) return IDCANCEL;
  result = dialog.composed;
  // Recipients picked with TO before a template was chosen are still in composed. Everything but
  // the name is reset to its default, so "Evac" arrives with empty user and group lists.
  if (!result.templateName.empty()) {
    ComposeResult templateOnly;
    templateOnly.templateName = result.templateName;
    result = templateOnly;
  }
  return IDOK;
}

int RunSelectionDialog(const Caches& caches, const std::vector<std::string>& preselectedUsers,
                       const std::vector<std::string>& preselectedGroups, SelectionResult& result) {
  if (QApplication::instance() == nullptr) return IDCANCEL;
  CObjectSelectionDlg dialog(caches.users, caches.groups);
  dialog.preselectedUsers = preselectedUsers;
  dialog.preselectedGroups = preselectedGroups;
  dialog.Initialise();
  if (dialog.exec() != IDOK) return IDCANCEL;
  result.users = dialog.chosenUsers;
  result.groups = dialog.chosenGroups;
  return IDOK;
}

}  // namespace massnotify::ui
