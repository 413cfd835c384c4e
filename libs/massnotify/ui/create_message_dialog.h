// "Build  Plexnote Message" (11000): the operator composes a message
// (recipients, subject, body, priority, custom response, lifetime and the
// no-snooze option) or picks one of the server's templates instead.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "libs/massnotify/ui/dialogs.h"

namespace massnotify::ui {

class CCreatePlexnoteMessageDlg : public QDialog {
 public:
  explicit CCreatePlexnoteMessageDlg(QWidget* parent = nullptr);
  ~CCreatePlexnoteMessageDlg() override;

  // Set before Initialise.
  Caches caches;
  std::string sendCaption;
  int demoMode = 0;

  // Read after IDOK.
  ComposeResult composed;

  void Initialise();
  void OnPriorityChange();
  void OnTemplateChange();
  void OnTo();
  void OnSend();
  void reject() override;

  QLineEdit* Recipients() const { return recipients_; }
  QLineEdit* Subject() const { return subject_; }
  QComboBox* Priority() const { return priority_; }
  QComboBox* Response() const { return response_; }
  QComboBox* Template() const { return template_; }
  QLabel* PriorityPicture() const { return picture_; }
  int PictureId() const { return pictureId_; }
  QLineEdit* Lifetime() const { return lifetime_; }
  QCheckBox* NoSnooze() const { return noSnooze_; }
  QPlainTextEdit* Body() const { return body_; }
  QPushButton* SendButton() const { return send_; }
  QPushButton* ToButton() const { return to_; }

 private:
  void ShowPicture(int id);

  QPushButton* to_ = nullptr;
  QLineEdit* recipients_ = nullptr;
  QLineEdit* subject_ = nullptr;
  QComboBox* priority_ = nullptr;
  QComboBox* response_ = nullptr;
  QLabel* picture_ = nullptr;
  int pictureId_ = 0;
  QLineEdit* lifetime_ = nullptr;
  QCheckBox* noSnooze_ = nullptr;
  QComboBox* template_ = nullptr;
  QPlainTextEdit* body_ = nullptr;
  QPushButton* send_ = nullptr;
};

}  // namespace massnotify::ui
