/*
 * Builds groups of controls for function-table windows and moves text between the code fields and
 * a form. The Add functions create widgets under the caller's window or parent and lay them out.
 * Those that return a struct hand back plain pointers, which own nothing, for the Show and Read
 * functions to work on. Clicks come back to the caller through one command function that receives
 * only a control id, so what a command does is decided outside.
 */
#include "station/rtuconfig/ui/function_table_widgets.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstdio>

#include "platform/text.h"
#include "station/core/site_mapping.h"
#include "station/core/ui_strings.h"
#include "station/core/program_commands.h"

namespace {

// The length is passed along, so the view need not end in a null character.
QString Q(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }
// Copies the text as it is now; a later change of u_strings does not reach a widget already built
// with it.
QString UiText(int slot) { return QString::fromUtf16(u_strings[slot]); }
std::u16string U(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}
template <typename W>
W* Named(W* widget, int id) {
  // Returning the widget with its own type lets creation, naming and assignment stand in one
  // expression.
  widget->setObjectName(QString::number(id));
  return widget;
}
QLabel* Label(int id, int text, QWidget* parent) { return Named(new QLabel(UiText(text), parent), id); }

}  // namespace

QMenuBar* AddFunctionTableMenu(QWidget* window, QBoxLayout* root, std::initializer_list<std::pair<int, int>> items,
                               const std::function<void(int)>& command) {
  auto* menu = new QMenuBar(window);
  root->setMenuBar(menu);
  for (const auto& [id, text] : items) {
    QAction* a = menu->addAction(UiText(text));
    a->setObjectName(QString::number(id));
    // The function and the id are copied into the lambda, since both the parameter and the loop
    // variable are gone by the time of a click. With window as the context, the connection ends
    // when the window does.
    QObject::connect(a, &QAction::triggered, window, [command, id = id] { command(id); });
  }
  return menu;
}

FunctionTableHead AddFunctionTableHead(QWidget* window, QBoxLayout* root, int spinMax,
                                       const std::function<void(int)>& command) {
  FunctionTableHead h;
  auto* grid = new QGridLayout;
  grid->addWidget(Label(634, 175, window), 0, 0);
  h.unitType = Named(new QLabel(window), 5006);
  grid->addWidget(h.unitType, 0, 1);
  grid->addWidget(Label(632, 253, window), 0, 2);
  h.address = Named(new QLabel(window), 5007);
  grid->addWidget(h.address, 0, 3);
  grid->addWidget(Label(613, 293, window), 1, 0);
  h.functionName = Named(new QLabel(QStringLiteral("0"), window), 5008);
  grid->addWidget(h.functionName, 1, 1);
  grid->addWidget(Label(614, 294, window), 1, 2);
  h.functionCount = Named(new QLabel(QStringLiteral("0"), window), 5009);
  grid->addWidget(h.functionCount, 1, 3);
  h.functions = Named(new QComboBox(window), 1656);
  grid->addWidget(h.functions, 2, 0, 1, 2);
  h.spin = Named(new QSpinBox(window), 1447);
  h.spin->setRange(0, spinMax);
  grid->addWidget(h.spin, 2, 2);
  // This button is not part of the returned head; the caller hears of it only as command(5011).
  auto* add = Named(new QPushButton(UiText(189), window), 5011);
  grid->addWidget(add, 2, 3);
  root->addLayout(grid);
  QObject::connect(add, &QPushButton::clicked, window, [command] { command(5011); });
  return h;
}

void ShowUnitHead(const FunctionTableHead& head, const std::string& unitType, uint32_t rtuNumber) {
  head.unitType->setText(Q(platform::Cp1252ToU16(unitType)));
  // Room for three digits and the terminator; the remainder keeps the number within that, so 1004
  // becomes "004". The second buffer starts zeroed, so the address is empty if nothing is written
  // to it.
  char actual[4];
  std::snprintf(actual, sizeof actual, "%03u", rtuNumber % 1000);
  char virtualNumber[4] = {};
  GetVirtualSiteNumber(actual, virtualNumber);
  head.address->setText(QString::fromLatin1(virtualNumber));
}

CodeFieldWidgets AddCodeFieldWidgets(QWidget* parent, QGridLayout* grid, int toneMaxLength) {
  CodeFieldWidgets w;
  grid->addWidget(Label(608, 290, parent), 0, 0);
  w.dtmf = Named(new QLineEdit(parent), 5010);
  w.dtmf->setMaxLength(24);  // the escaped form of up to 12 characters
  grid->addWidget(w.dtmf, 0, 1);
  grid->addWidget(Label(619, 274, parent), 0, 2);
  grid->addWidget(Label(611, 291, parent), 1, 0);
  w.toneA = Named(new QLineEdit(parent), 609);
  w.toneA->setMaxLength(toneMaxLength);
  grid->addWidget(w.toneA, 1, 1);
  grid->addWidget(Label(612, 292, parent), 1, 2);
  w.toneB = Named(new QLineEdit(parent), 610);
  w.toneB->setMaxLength(toneMaxLength);
  grid->addWidget(w.toneB, 1, 3);
  grid->addWidget(Label(31156, 299, parent), 2, 0);
  w.eas = Named(new QComboBox(parent), 1377);
  // Editable, so that a code outside the list can be typed here and shown by ShowCodeFields.
  w.eas->setEditable(true);
  for (size_t i = 0; i < kEasEventCount; ++i) w.eas->addItem(Q(EasEventItemText(i)));
  grid->addWidget(w.eas, 2, 1, 1, 3);
  return w;
}

void ShowCodeFields(const CodeFieldWidgets& w, const CodeFieldForm& f) {
  w.dtmf->setText(Q(f.dtmf));
  w.dtmf->setEnabled(f.dtmfEnabled);
  w.toneA->setText(Q(f.toneA));
  w.toneB->setText(Q(f.toneB));
  w.toneA->setEnabled(f.tonesEnabled);
  w.toneB->setEnabled(f.tonesEnabled);
  const int item = FindEasEventItem(f.eas);
  if (item >= 0) {
    w.eas->setCurrentIndex(item);
  } else {
    // The order matters: setting the index also rewrites the edit text of an editable list, so the
    // unknown code is put in after the selection has been cleared.
    w.eas->setCurrentIndex(-1);
    w.eas->setEditText(Q(f.eas));
  }
  w.eas->setEnabled(f.easEnabled);
}

// Only the four texts are written. The enabled flags of the form stay as the caller had them, and
// disabled fields are read like the others.
void ReadCodeFields(const CodeFieldWidgets& w, CodeFieldForm& f) {
  f.dtmf = U(w.dtmf->text());
  f.toneA = U(w.toneA->text());
  f.toneB = U(w.toneB->text());
  f.eas = U(w.eas->currentText().left(3));  // what the list shows, chosen or typed: its code
}

// The caller makes the two lists and keeps its pointers to them; this function only names, places
// and connects them.
void AddCommandLists(QWidget* window, QBoxLayout* root, QListWidget* offered, QListWidget* selected,
                     const std::function<void(int)>& command) {
  auto* lists = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(Label(616, 295, window));
  offered->setObjectName(QStringLiteral("5014"));
  left->addWidget(offered);
  lists->addLayout(left);
  auto* middle = new QVBoxLayout;
  middle->addStretch();
  // Each pair is a control id and the slot of its UI text.
  const int buttons[][2] = {{31159, 457}, {31160, 458}, {31161, 459}};
  for (const auto& b : buttons) {
    auto* button = Named(new QPushButton(UiText(b[1]), window), b[0]);
    // The id is copied because b refers to an array that ends with this function.
    QObject::connect(button, &QPushButton::clicked, window, [command, id = b[0]] { command(id); });
    middle->addWidget(button);
  }
  middle->addStretch();
  lists->addLayout(middle);
  auto* right = new QVBoxLayout;
  right->addWidget(Label(637, 296, window));
  selected->setObjectName(QStringLiteral("5013"));
  right->addWidget(selected);
  lists->addLayout(right);
  root->addLayout(lists);
  // The clicked item is not passed on, so the command has to find the row from the list itself,
  // just as it does for the button.
  QObject::connect(offered, &QListWidget::itemDoubleClicked, window, [command] { command(31159); });
  QObject::connect(selected, &QListWidget::itemDoubleClicked, window, [command] { command(31160); });
}
