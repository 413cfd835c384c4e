/*
 * Hands a program document or a text editor to the desktop, going through one replaceable
 * launcher. Both public functions first settle a full path, then pass it to Launch, which prefers
 * an installed launcher over Qt. Either a missing target or a refused launch ends in the same
 * error box and false.
 */
#include "station/shell/ui/desktop_launch.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QUrl>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/ui_strings.h"

namespace {

constexpr int kTextError = 32;
constexpr int kTextErrorOpeningFile = 128;

// The function-local static is built on first use and starts empty, which Launch reads as "use the
// real desktop".
DesktopLauncher& Launcher() {
  static DesktopLauncher launcher;
  return launcher;
}

// No command line is built: the document is a URL, the editor a program
// with no arguments.
bool Launch(DesktopLaunch kind, const std::string& target) {
  if (Launcher()) return Launcher()(kind, target);
  if (kind == DesktopLaunch::kDocument) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(target)));
  }
  return QProcess::startDetached(QString::fromStdString(target), {},
                                 QString::fromStdString(platform::ProgramFolder()));
}

}  // namespace

bool OpenProgramDocument(HWND owner, const char* fileName) {
  const std::string path = platform::JoinPath(platform::ProgramFolder(), fileName);
  // A missing file stops at the first test, so the launcher sees only paths that existed a moment
  // before.
  if (platform::FileExists(path) && Launch(DesktopLaunch::kDocument, path)) return true;
  platform::MessageBoxU16(owner,
                          platform::FormatW(u"%s %s", u_strings[kTextErrorOpeningFile], platform::Utf8ToU16(path)),
                          u_strings[kTextError], MB_OK | MB_ICONEXCLAMATION);
  return false;
}

bool StartTextEditor(HWND owner) {
  for (const char* name : kTextEditors) {
    const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (!found.isEmpty()) {
      if (Launch(DesktopLaunch::kProgram, found.toStdString())) return true;
      // Only the first editor found is tried; if it fails to start, later names are skipped and
      // the box below appears.
      break;
    }
  }
  platform::MessageBoxU16(owner, u"No text editor was found on this computer.", u_strings[kTextError],
                          MB_OK | MB_ICONEXCLAMATION);
  return false;
}

void SetDesktopLauncher(DesktopLauncher launcher) { Launcher() = std::move(launcher); }
