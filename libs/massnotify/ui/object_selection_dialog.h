// "Object  Selection" (11001): the operator picks recipients from the
// session's cached users and groups (left) into the chosen list (right).
// Icons: 0 a user on line, 1 any other user, 2 a group.
#pragma once

#include <QButtonGroup>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <string>
#include <vector>

#include "libs/massnotify/ui/controls.h"
#include "libs/massnotify/ui/dialogs.h"

namespace massnotify::ui {

// Dialog units of "MS Sans Serif" 8 in pixels.
QRect DialogUnits(int x, int y, int width, int height);

class CObjectSelectionDlg : public QDialog {
 public:
  CObjectSelectionDlg(const RecordList<UserEntry>* users, const RecordList<GroupEntry>* groups,
                      QWidget* parent = nullptr);
  ~CObjectSelectionDlg() override;

  std::vector<std::string> preselectedUsers;
  std::vector<std::string> preselectedGroups;
  std::vector<std::string> chosenUsers;
  std::vector<std::string> chosenGroups;

  // Initialisation (before the run) and the command handlers.
  void Initialise();
  void OnUsers();
  void OnGroups();
  void OnStartsWith();
  void OnContains();
  void OnFind();
  void OnAll();
  void OnAdd();
  void OnSelectAll();
  void OnRemove();
  void OnRemoveAll();
  void OnClearAll();
  void OnAvailableDoubleClick();
  void OnOk();
  void reject() override;

  CIconListBox* Available() const { return available_; }
  CIconListBox* Selected() const { return selected_; }
  QLineEdit* Search() const { return search_; }
  QLabel* FindLabel() const { return findLabel_; }
  QRadioButton* StartsWith() const { return startsWith_; }
  QRadioButton* Contains() const { return contains_; }
  CGraphicTextButton* UsersButton() const { return usersButton_; }
  CGraphicTextButton* GroupsButton() const { return groupsButton_; }
  CGraphicTextButton* FindButton() const { return findButton_; }
  CGraphicTextButton* AllButton() const { return allButton_; }
  bool UsersShown() const { return usersShown_; }
  const std::vector<QPixmap>& Icons() const { return icons_; }

 private:
  void FillUsers();
  void FillGroups();
  void UpdateFindLabel();
  void AddToSelected(int availableRow);

  const RecordList<UserEntry>* users_;
  const RecordList<GroupEntry>* groups_;
  std::vector<QPixmap> icons_;
  bool usersShown_ = true;
  QLabel* findLabel_ = nullptr;
  QLineEdit* search_ = nullptr;
  QRadioButton* startsWith_ = nullptr;
  QRadioButton* contains_ = nullptr;
  CIconListBox* available_ = nullptr;
  CIconListBox* selected_ = nullptr;
  CGraphicTextButton* usersButton_ = nullptr;
  CGraphicTextButton* groupsButton_ = nullptr;
  CGraphicTextButton* findButton_ = nullptr;
  CGraphicTextButton* allButton_ = nullptr;
};

// The open dialogs of the library, for the log-off.
void RegisterOpenDialog(QDialog* dialog);
void UnregisterOpenDialog(QDialog* dialog);

}  // namespace massnotify::ui
