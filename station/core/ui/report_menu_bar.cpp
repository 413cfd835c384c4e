/*
 * Builds the report windows' menu bar from a fixed table and turns each triggered item into a
 * WM_COMMAND message to the window's handle. The command id kept in each action lets the other two
 * functions recognise the items later.
 */
#include "station/core/ui/report_menu_bar.h"

#include <QAction>
#include <QLayout>
#include <QMenuBar>
#include <QWidget>

#include "platform/messages.h"
#include "station/core/report_menu.h"
#include "station/core/ui/qt_report_printer.h"
#include "station/core/ui/ui_text_binding.h"
#include "station/core/ui_strings.h"

namespace report_ui {
namespace {

struct Item {
  UINT command;
  int text;
};
// The numbers are slots of the UI string table.
constexpr Item kItems[] = {{kDisplayReportCommand, 363}, {kPrintReportCommand, 364}, {kExportReportCommand, 365},
                           {kQuitReportCommand, 6}};

}  // namespace

QMenuBar* AddReportMenu(QWidget* window, HWND handle) {
  InstallQtReportPrinter();
  auto* menu = new QMenuBar(window);
  menu->setObjectName(QStringLiteral("menu165"));
  for (const Item& item : kItems) {
    QAction* action = menu->addAction(QString());
    ui_text::BindAction(action, item.text);  // renewed after a language change
    action->setData(static_cast<int>(item.command));
    const UINT command = item.command;
    // With the menu bar as context object, the connection ends when the menu bar is destroyed. The
    // handle and command are captured by value, since both outlive this call.
    QObject::connect(action, &QAction::triggered, menu,
                     [handle, command] { SendMessage(handle, WM_COMMAND, command, 0); });
  }
  // Without a layout the menu bar remains a plain child of the window.
  if (window->layout() != nullptr) window->layout()->setMenuBar(menu);
  return menu;
}

void SetReportMenuTexts(QMenuBar* menu) {
  for (QAction* action : menu->actions()) {
    for (const Item& item : kItems) {
      if (action->data().toInt() == static_cast<int>(item.command)) {
        action->setText(QString::fromUtf16(u_strings[item.text]));
      }
    }
  }
}

void EnableReportMenu(QMenuBar* menu, bool enabled) {
  for (QAction* action : menu->actions()) {
    if (action->data().toInt() != static_cast<int>(kQuitReportCommand)) action->setEnabled(enabled);
  }
}

}  // namespace report_ui
