/*
 * Shows the station's message boxes. The coloured box picks its caption by kind and goes either to
 * the installed presenter or, without one, to the platform's plain box; the start-up and errno
 * boxes use the plain box directly. The presenter pointer is state for the whole process and is
 * atomic, so it may be swapped while another thread shows a box.
 */
#include "station/core/window_helpers.h"

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>
#include <string>

#include "platform/messages.h"
#include "platform/text.h"
#include "station/core/ui_strings.h"

namespace {

constexpr int kTextWarning = 30;
constexpr int kTextDemoMode = 65;

std::atomic<ColoredBoxPresenter> g_presenter{nullptr};

// The text of an error number in US English, whatever the process locale.
std::string EnglishErrorText(int error) {
  // Made once, on the first call, and kept for the life of the process. If it cannot be made, the
  // bare number is shown: error 2 gives "Error 2".
  static const locale_t english = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (english != static_cast<locale_t>(nullptr)) return strerror_l(error, english);
  return "Error " + std::to_string(error);
}

}  // namespace

// The view points into the UI string table, so keep a copy if the table may be reloaded while the
// caption is in use.
std::u16string_view ColoredBoxCaption(int kind) {
  return u_strings[kind == kColoredBoxDemo ? kTextDemoMode : kTextWarning];
}

uint32_t ColoredBoxBandColour(int kind) {
  return kind == kColoredBoxDemo ? 0x800000u /* navy RGB(0, 0, 128) */ : 0x000080u /* dark red RGB(128, 0, 0) */;
}

int ColoredMessageBox(HWND owner, std::u16string_view text, UINT style, int kind) {
  const std::u16string caption(ColoredBoxCaption(kind));  // a copy: the table may change meanwhile
  // Loaded once into a local: a presenter removed between the test and the call cannot turn this
  // into a call through null.
  if (ColoredBoxPresenter presenter = g_presenter.load()) return presenter(owner, text, caption, style, kind);
  return platform::MessageBoxU16(owner, text, caption, style);
}

void SetColoredBoxPresenter(ColoredBoxPresenter presenter) { g_presenter.store(presenter); }

void ShowStartupAllocError(HWND window) {
  platform::MessageBoxU16(window, u"Startup Memory Allocation Error - Restart Varnett", u"Varnett",
                          MB_OK | MB_SYSTEMMODAL);
  if (window != nullptr) PostMessage(window, WM_CLOSE, 0, 0);
}

void ShowLastError() {
  const int error = errno;  // before anything below can change it
  platform::MessageBoxU16(nullptr, platform::Utf8ToU16(EnglishErrorText(error)), u"Error",
                          MB_OK | MB_ICONINFORMATION);
}
