// The "Zone Setup" dialog (10000): names zones and chooses their member RTUs
// and group. The close box stores the zone shown and closes; Escape closes
// without storing it (zones stored by a zone change stay stored).
#pragma once

#include <QDialog>
#include <cstdint>

#include "platform/win_types.h"

class QLineEdit;
class QListWidget;
class QRadioButton;
class QSpinBox;

class ZoneSetupDialog : public QDialog {
 public:
  explicit ZoneSetupDialog(QWidget* parent = nullptr);
  ~ZoneSetupDialog() override;

  // Reloads zone.dat and shows zone 1 (also on WM_USER + 1 to ZoneDialogWindow).
  void Load();
  // Add >, < Remove, < Remove All.
  void AddSelectedSites();
  void RemoveSelectedMember();
  void RemoveAllMembers();
  // The close box: stores the zone shown, then closes.
  void Save();
  // Escape: ends without storing the zone shown.
  void reject() override;

  uint32_t CurrentZone() const { return zone_; }
  QSpinBox* ZoneNumber() const { return number_; }
  QLineEdit* ZoneName() const { return name_; }
  QListWidget* Members() const { return members_; }
  QListWidget* Sites() const { return sites_; }
  QRadioButton* GroupA() const { return groupA_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowZone(uint32_t zone);
  bool StoreCurrentZone();
  void ChangeZone(int number);

  QSpinBox* number_ = nullptr;
  QLineEdit* name_ = nullptr;
  QListWidget* members_ = nullptr;
  QListWidget* sites_ = nullptr;
  QRadioButton* groupA_ = nullptr;
  QRadioButton* groupB_ = nullptr;
  uint32_t zone_ = 1;
  bool loaded_ = false;
  bool saving_ = false;
  HWND handle_ = nullptr;
};

// Runs the dialog modally; it ends with 1.
int RunZoneSetupDialog(QWidget* parent);
