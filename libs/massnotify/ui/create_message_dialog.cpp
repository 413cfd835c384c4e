/*
 * Builds the compose dialog and turns what the operator enters into composed. The constructor
 * creates and connects the widgets, then the caller sets caches, sendCaption and demoMode, and
 * Initialise fills the lists from them. OnTo writes the recipient lists straight into composed,
 * while OnSend copies the message fields only after its checks pass. A chosen template takes a
 * shorter path: the fields are disabled, and OnSend stores the template's name and skips the
 * checks. Every ending goes through done, with IDOK or IDCANCEL.
 */
#include "libs/massnotify/ui/create_message_dialog.h"

#include <QApplication>
#include <QIntValidator>
#include <QRegularExpressionValidator>

#include "libs/massnotify/ui/controls.h"
#include "libs/massnotify/ui/object_selection_dialog.h"
#include "platform/ui_services.h"

namespace massnotify::ui {
namespace {


// Row 0 of the template list. OnTemplateChange and OnSend compare against this text, and a match
// means the message is composed by hand.
constexpr char kNone[] = "<None>";

// Returns nothing, so OnSend can write "return InputError(...)" and stop at the first failed check
// with the dialog still open.
void InputError(const char16_t* text) { platform::MessageBoxU16(nullptr, text, u"INPUT ERROR", MB_OK); }

}  // namespace

// The widgets are children of the dialog, so Qt deletes them with it. Nothing here may read
// caches, which the caller sets only after construction.
CCreatePlexnoteMessageDlg::CCreatePlexnoteMessageDlg(QWidget* parent) : QDialog(parent) {
  RegisterOpenDialog(this);
  setWindowTitle("Build  Plexnote Message");
  QFont font("MS Sans Serif");
  font.setPointSize(8);
  setFont(font);
  setFixedSize(DialogUnits(0, 0, 382, 266).size());
  to_ = Place(new QPushButton("TO", this), 11002, DialogUnits(18, 13, 30, 14));
  recipients_ = Place(new QLineEdit(this), 11003, DialogUnits(51, 13, 315, 14));
  recipients_->setReadOnly(true);
  auto* subjectLabel = Place(new QLabel("Subject:", this), -1, DialogUnits(21, 36, 27, 14));
  subjectLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
  subject_ = Place(new QLineEdit(this), 11006, DialogUnits(51, 36, 315, 14));
  Place(new QLabel("Priority", this), -1, DialogUnits(50, 54, 48, 8))->setAlignment(Qt::AlignCenter);
  priority_ = Place(new QComboBox(this), 11011, DialogUnits(51, 63, 48, 14));
  Place(new QLabel("Custom Response", this), -1, DialogUnits(107, 54, 131, 8))->setAlignment(Qt::AlignCenter);
  response_ = Place(new QComboBox(this), 11012, DialogUnits(107, 63, 131, 14));
  picture_ = Place(new QLabel(this), 11013, DialogUnits(37, 63, 11, 10));
  picture_->setFrameShape(QFrame::Box);
  picture_->setScaledContents(true);
  auto* expires = Place(new QLabel("Message Expires in", this), -1, DialogUnits(259, 63, 62, 14));
  expires->setAlignment(Qt::AlignRight | Qt::AlignTop);
  lifetime_ = Place(new QLineEdit(this), 11009, DialogUnits(325, 63, 22, 14));
  // Only digits can be typed. An empty edit also matches the pattern, which is why OnSend tests
  // for it separately.
  lifetime_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), lifetime_));
  Place(new QLabel("hours.", this), -1, DialogUnits(348, 63, 18, 14));
  noSnooze_ = Place(new QCheckBox("Do not allow User(s) to snooze this message.", this), 11008,
                    DialogUnits(269, 79, 97, 26));
  Place(new QLabel("Message Templates", this), -1, DialogUnits(107, 80, 131, 8))->setAlignment(Qt::AlignCenter);
  template_ = Place(new QComboBox(this), 11014, DialogUnits(107, 92, 131, 14));
  template_->setEditable(true);
  // Text typed into the editable box does not become an entry, so the list holds only kNone and
  // the cached names.
  template_->setInsertPolicy(QComboBox::NoInsert);
  body_ = Place(new QPlainTextEdit(this), 11005, DialogUnits(51, 114, 315, 122));
  auto* cancel = Place(new QPushButton("CANCEL", this), 2, DialogUnits(51, 241, 50, 14));
  send_ = Place(new QPushButton("SEND", this), 1, DialogUnits(316, 241, 50, 14));
  connect(to_, &QPushButton::clicked, this, [this] { OnTo(); });
  connect(priority_, &QComboBox::currentIndexChanged, this, [this] { OnPriorityChange(); });
  connect(template_, &QComboBox::currentIndexChanged, this, [this] { OnTemplateChange(); });
  connect(send_, &QPushButton::clicked, this, [this] { OnSend(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

// Pairs with RegisterOpenDialog in the constructor, so that no pointer to a destroyed dialog stays
// registered.
CCreatePlexnoteMessageDlg::~CCreatePlexnoteMessageDlg() { UnregisterOpenDialog(this); }

void CCreatePlexnoteMessageDlg::ShowPicture(int id) {
  pictureId_ = id;
  picture_->setPixmap(LibraryPicture(id, picture_->width(), picture_->height()));
}

void CCreatePlexnoteMessageDlg::Initialise() {
  // The signals are already connected, and filling an empty combo box selects its first row.
  // Blocking them until the function returns keeps OnPriorityChange and OnTemplateChange from
  // running on half-filled lists.
  const QSignalBlocker blockPriority(priority_);
  const QSignalBlocker blockTemplate(template_);
  // OnPriorityChange and OnSend compare these exact texts, so all three places must change
  // together.
  priority_->addItems({"High", "Medium", "Low"});
  priority_->setCurrentIndex(1);
  lifetime_->setText("1");
  if (caches.customResponses != nullptr) {
    caches.customResponses->ForEach([this](const std::string& name) { response_->addItem(QText(name)); });
  }
  // Undoes the automatic selection of the first entry; no custom response is sent unless the
  // operator picks one.
  response_->setCurrentIndex(-1);
  if (caches.templates != nullptr) {
    QStringList names;
    caches.templates->ForEach([&](const TemplateEntry& t) { names << QText(FieldString(t.name)); });
    // Sorted before kNone is added, so kNone stays at row 0 whatever the names are. The order is
    // case-sensitive: "Zulu" comes before "alpha".
    names.sort();
    template_->addItem(kNone);
    template_->addItems(names);
    template_->setCurrentIndex(-1);
  }
  // The blocked signal did not set the picture for Medium, so it is set here.
  ShowPicture(11005);
  if (!sendCaption.empty()) send_->setText(QText(sendCaption));
}

// With nothing selected the text is empty, no comparison matches and the last picture stays.
void CCreatePlexnoteMessageDlg::OnPriorityChange() {
  const QString p = priority_->currentText();
  if (p == "High") ShowPicture(11004);
  if (p == "Medium") ShowPicture(11005);
  if (p == "Low") ShowPicture(11006);
}

void CCreatePlexnoteMessageDlg::OnTemplateChange() {
  // Reads the list entry at the current index, not currentText, which in an editable box is
  // whatever has been typed.
  const QString name = template_->currentIndex() >= 0 ? template_->itemText(template_->currentIndex()) : QString();
  const bool chosen = !name.isEmpty() && name != kNone;
  // TO and the template list stay enabled. Disabled fields keep their contents, so going back to
  // kNone returns a half-written message.
  for (QWidget* w : std::initializer_list<QWidget*>{body_, noSnooze_, lifetime_, response_, priority_, subject_,
                                                     recipients_}) {
    w->setEnabled(!chosen);
  }
}

void CCreatePlexnoteMessageDlg::OnTo() {
  CObjectSelectionDlg selection(caches.users, caches.groups, this);
  selection.Initialise();
  if (selection.exec() != IDOK) return;  // the earlier choice stands, as the edit shows it
  // The lists hold the latest confirmed choice, the one the edit shows.
  composed.users = selection.chosenUsers;
  composed.groups = selection.chosenGroups;
  // Users come first and each name ends in a semicolon: users {Bob} and groups {g1} show as
  // "Bob;g1;". An empty choice leaves the edit empty, which OnSend treats as no recipients.
  std::string shown;
  for (const std::string& n : selection.chosenUsers) shown += n + ";";
  for (const std::string& n : selection.chosenGroups) shown += n + ";";
  recipients_->setText(QText(shown));
}

void CCreatePlexnoteMessageDlg::OnSend() {
  // Tested before the template branch, so demo mode blocks templates as well.
  if (demoMode != 0) {
    platform::MessageBoxU16(nullptr, u"Plexnote Messages cannot be sent while in demo mode!", u"Error",
                            MB_OK | MB_ICONSTOP);
    return;
  }
  if (template_->currentIndex() >= 0) {
    const QString name = template_->itemText(template_->currentIndex());
    if (!name.isEmpty() && name != kNone) {
      composed.templateName = CpText(name);
      done(IDOK);
      return;
    }
  }
  // RunComposeDialog takes a non-empty name to mean that a template was chosen, so it must be
  // empty for a message composed by hand.
  composed.templateName.clear();
  if (recipients_->text().isEmpty()) return InputError(u"You must add Recipients!");
  if (subject_->text().isEmpty()) return InputError(u"You must add a Subject!");
  if (body_->toPlainText().isEmpty()) return InputError(u"No message to send!");
  if (lifetime_->text().isEmpty()) return InputError(u"You must define the number of days to keep message alive!");
  composed.noSnooze = noSnooze_->isChecked() ? 1 : 0;
  const QString p = priority_->currentIndex() >= 0 ? priority_->currentText() : QString();
  // Anything other than High or Low, including no selection, becomes 'M'.
  composed.priority = p == "High" ? 'H' : p == "Low" ? 'L' : 'M';
  composed.response = response_->currentIndex() >= 0 ? CpText(response_->currentText()) : std::string();
  composed.subject = CpText(subject_->text());
  composed.body = CpText(body_->toPlainText());
  composed.expiry = CpText(lifetime_->text());
  done(IDOK);
}

// QDialog also calls this for Escape and the window's close button. The base version would end
// with 0, which result() also gives while the dialog is still open; IDCANCEL keeps the two apart.
void CCreatePlexnoteMessageDlg::reject() { done(IDCANCEL); }

}  // namespace massnotify::ui
