// The composer pages that edit one ActivationRecord: the function page
// (224), the mass-notification message page (225), the tone page (226), the
// LED-sign page (266) and the mass-notification flag page (32197). The
// activation editor and Manual Activation create them on their record and
// place them; every page follows one protocol through its window handle:
// WM_COMMAND 12019 stores the page's fields into the record, WM_ACTIVATE
// (wParam 0 = deactivated) sets or clears ActiveModelessWindow, WM_CLOSE
// ends the page.
#pragma once

#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "platform/win_types.h"
#include "station/activation/activation_record.h"
#include "station/activation/composer.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;
class QTabBar;

inline constexpr UINT WM_ACTIVATE_PAGE = 0x0006;  // WM_ACTIVATE
inline constexpr WPARAM kStoreCommand = 12019;
inline constexpr int kPageX = 30;
inline constexpr int kPageY = 35;
inline constexpr int kPageWidth = 631;
inline constexpr int kPageHeight = 400;

// A push button drawn by the owner-drawn colour button routine.
class OwnerDrawnButton : public QPushButton {
 public:
  OwnerDrawnButton(const QString& text, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Dresses a push button with a button template of the templates folder and a
// caption (the plain look stays when the file is missing).
void SkinButton(QWidget* container, QAbstractButton* button, const char* templateName, int captionSlot);

// The site lists (Individual 1595, Zone Group A 1593, Zone Group B 1594),
// the Destination list (1042) and the four buttons between them, as the
// function page and Select Site(s) share them.
class DestinationPicker : public QWidget {
 public:
  // skinned: the buttons wear the "add.3bt" template, else they are owner-drawn.
  DestinationPicker(QWidget* parent, bool skinned);

  void FillSiteLists();
  void ShowDestinations(const std::vector<DestinationLine>& lines);
  std::vector<DestinationLine> Lines() const;
  // "Add >", "Add All >", "< Remove", "< Remove All".
  void Add();
  void AddAll();
  void Remove();
  void RemoveAll();

  QListWidget* Individual() const { return individual_; }
  QListWidget* GroupA() const { return groupA_; }
  QListWidget* GroupB() const { return groupB_; }
  QListWidget* Destinations() const { return destinations_; }
  QPushButton* AddButton() const { return add_; }

 private:
  void ClearSourceSelections();

  QListWidget* individual_ = nullptr;
  QListWidget* groupA_ = nullptr;
  QListWidget* groupB_ = nullptr;
  QListWidget* destinations_ = nullptr;
  QPushButton* add_ = nullptr;
};

class ComposerPage : public QWidget {
 public:
  ComposerPage(QWidget* owner, const QString& title);
  ~ComposerPage() override;

  HWND Handle() const { return handle_; }
  // The store command's work.
  virtual void Store() = 0;
  // WM_ACTIVATE, WM_COMMAND 12019, WM_CLOSE.
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  HWND handle_ = nullptr;
};

// Sends the store command to a page (none: skipped).
void StorePage(ComposerPage* page);

class FunctionPage : public ComposerPage {
 public:
  FunctionPage(QWidget* owner, ActivationRecord* record);
  void Store() override;

  // Commands.
  void Add() { picker_->Add(); }
  void AddAll() { picker_->AddAll(); }
  void Remove() { picker_->Remove(); }
  void RemoveAll() { picker_->RemoveAll(); }
  void ChooseFunction(int index);
  void SelectMessages();

  QComboBox* Functions() const { return functions_; }
  QLineEdit* FileOrSpeech() const { return text_; }
  DestinationPicker* Picker() const { return picker_; }
  QListWidget* Individual() const { return picker_->Individual(); }
  QListWidget* GroupA() const { return picker_->GroupA(); }
  QListWidget* GroupB() const { return picker_->GroupB(); }
  QListWidget* Destinations() const { return picker_->Destinations(); }
  QPushButton* AddButton() const { return picker_->AddButton(); }
  QListWidget* VoiceList() const { return voiceList_; }
  QCheckBox* AutoPoll() const { return autoPoll_; }
  QCheckBox* RepeatAllCall() const { return repeat_; }
  const std::vector<std::u16string>& VoiceNames() const { return voiceNames_; }

 private:
  void ShowVoiceList();

  ActivationRecord* record_;
  uint8_t openedWith_ = 0;
  uint16_t voice_[20] = {};
  std::vector<FunctionEntry> entries_;
  std::vector<std::u16string> voiceNames_;
  QComboBox* functions_ = nullptr;
  QLineEdit* text_ = nullptr;
  DestinationPicker* picker_ = nullptr;
  QListWidget* voiceList_ = nullptr;
  QCheckBox* autoPoll_ = nullptr;
  QCheckBox* repeat_ = nullptr;
};

class PlexnotePage : public ComposerPage {
 public:
  PlexnotePage(QWidget* owner, ActivationRecord* record);
  void Store() override;

  void ChooseRecipients();  // TO
  void DeleteAll();

  QComboBox* Templates() const { return templates_; }
  QComboBox* CustomResponses() const { return responses_; }
  QListWidget* Recipients() const { return recipients_; }
  QComboBox* Priority() const { return priority_; }
  QSpinBox* Expiry() const { return expiry_; }
  QCheckBox* NoSnooze() const { return noSnooze_; }
  QPlainTextEdit* Body() const { return body_; }

 private:
  void TemplateChosen();
  void AddRecipient(const RecipientEntry& r);

  ActivationRecord* record_;
  QComboBox* templates_ = nullptr;
  QComboBox* responses_ = nullptr;
  QListWidget* recipients_ = nullptr;
  QComboBox* priority_ = nullptr;
  QPushButton* priorityIcon_ = nullptr;
  QSpinBox* expiry_ = nullptr;
  QCheckBox* noSnooze_ = nullptr;
  QPlainTextEdit* body_ = nullptr;
  QPushButton* to_ = nullptr;
};

class TonePage : public ComposerPage {
 public:
  TonePage(QWidget* owner, ActivationRecord* record);
  void Store() override;

  QLineEdit* Digits() const { return digits_; }
  QLineEdit* DigitTime() const { return digitTime_; }
  QLineEdit* GapTime() const { return gapTime_; }
  QLineEdit* AFreq() const { return aFreq_; }
  QLineEdit* BFreq() const { return bFreq_; }
  QLineEdit* ALength() const { return aLength_; }
  QLineEdit* BLength() const { return bLength_; }

 private:
  ActivationRecord* record_;
  QLineEdit* digits_ = nullptr;
  QLineEdit* digitTime_ = nullptr;
  QLineEdit* gapTime_ = nullptr;
  QLineEdit* aFreq_ = nullptr;
  QLineEdit* bFreq_ = nullptr;
  QLineEdit* aLength_ = nullptr;
  QLineEdit* bLength_ = nullptr;
  QCheckBox* dtmfRepeat_ = nullptr;
  QCheckBox* duotoneRepeat_ = nullptr;
};

class SignPage : public ComposerPage {
 public:
  SignPage(QWidget* owner, SignBlock* sign);
  void Store() override;

  QComboBox* Modes() const { return modes_; }
  QComboBox* Colours() const { return colours_; }
  QPlainTextEdit* Message() const { return message_; }
  QLineEdit* Seconds() const { return seconds_; }
  QRadioButton* Timed() const { return timed_; }
  QRadioButton* UntilReset() const { return untilReset_; }

 private:
  void ShowColour();

  SignBlock* sign_;
  QComboBox* modes_ = nullptr;
  QComboBox* colours_ = nullptr;
  QPlainTextEdit* message_ = nullptr;
  QLineEdit* seconds_ = nullptr;
  QRadioButton* armed_ = nullptr;
  QRadioButton* untilReset_ = nullptr;
  QRadioButton* timed_ = nullptr;
  QRadioButton* fonts_[4] = {};
  QCheckBox* showTime_ = nullptr;
};

class NotificationPage : public ComposerPage {
 public:
  NotificationPage(QWidget* owner, ActivationRecord* record);
  void Store() override;
  QCheckBox* SendNotification() const { return send_; }

 private:
  ActivationRecord* record_;
  QCheckBox* send_ = nullptr;
};

// The tabs both hosts create, in their fixed order.
// A page closed by WM_CLOSE reads as null here.
struct ComposerTabs {
  QPointer<FunctionPage> function;
  QPointer<PlexnotePage> plexnote;
  QPointer<TonePage> tone;
  QPointer<SignPage> sign;
  QPointer<NotificationPage> notification;
  // The pages that exist, in tab order.
  std::vector<ComposerPage*> All() const;
};
// Whether the Plexnote tab is shown: the settings name the Plexnote server
// (kind 1) and a mass-notification user.
bool ShowsPlexnoteTab();
// Destroys the pages that exist and forgets them.
void DestroyComposerPages(ComposerTabs& tabs);
// The page of a tab, recognised by the tab's text; null for none.
ComposerPage* PageOfTab(const ComposerTabs& tabs, const QString& tabText);
// Shows the page in front of the others and gives it the focus.
void BringPageToFront(const ComposerTabs& tabs, ComposerPage* page);
// Creates the pages on the record as tabs of the owner in their fixed order:
// Function always, Plexnote with the Plexnote server and user, DTMF Duotone
// with a duotone radio channel, Display on the record's sign, and Mass
// Notification when asked (hot keys in the editor).
ComposerTabs CreateComposerTabs(QWidget* owner, QTabBar* tabs, ActivationRecord* record, bool notificationTab);
