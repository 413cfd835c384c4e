/*
 * Passes message boxes, text prompts and file, folder and printer choices to the installed
 * UiServices object. With none installed, each request is logged as one line and answered at once
 * without an operator: a message box gets the default for its buttons, the others count as
 * cancelled. The object and the log sink are held in atomics and read anew for each call, so
 * either can be changed at run time.
 */
#include "platform/ui_services.h"

#include <atomic>
#include <cstdio>

#include "platform/text.h"

namespace platform {
namespace {

std::atomic<UiServices*> g_services{nullptr};
std::atomic<void (*)(const char*)> g_logSink{nullptr};

const char* ButtonName(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "?";
  }
}

// UTF-8 text on one log line: line breaks become spaces.
std::string OneLine(std::u16string_view text) {
  std::string out = U16ToUtf8(text);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

void LogHeadless(const char* what, std::u16string_view caption, std::u16string_view text, const char* answer) {
  std::string line = std::string("No operator interface: ") + what + " \"" + OneLine(caption) + "\": " +
                     OneLine(text) + " -> " + answer;
  PlatformLog(line.c_str());
}

}  // namespace

// Only the pointer is stored and nothing here deletes it, so the object must outlive every call
// that may have loaded it. Null returns to the answers without an operator.
void InstallUiServices(UiServices* services) { g_services.store(services); }

UiServices* CurrentUiServices() { return g_services.load(); }

// The mask drops icon and default-button flags, so only the set of buttons decides. A Yes/No box
// has no Cancel button, hence IDNO there.
int SafeDefaultAnswer(UINT flags) {
  switch (flags & MB_TYPEMASK) {
    case MB_OK: return IDOK;
    case MB_YESNO: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDCANCEL;  // OK/Cancel, Yes/No/Cancel, Retry/Cancel and any other kind
  }
}

void SetPlatformLogSink(void (*sink)(const char* line)) { g_logSink.store(sink); }

void PlatformLog(const char* line) {
  // Loaded once, so the pointer tested is the one called even if another thread changes the sink
  // in between.
  if (auto sink = g_logSink.load()) {
    sink(line);
  } else {
    std::fprintf(stderr, "%s\n", line);
  }
}

int MessageBoxU16(HWND owner, std::u16string_view text, std::u16string_view caption, UINT flags) {
  if (UiServices* ui = CurrentUiServices()) return ui->MessageBox(owner, text, caption, flags);
  int answer = SafeDefaultAnswer(flags);
  LogHeadless("message box", caption, text, ButtonName(answer));
  return answer;
}

bool PromptText(HWND owner, std::u16string_view prompt, std::u16string_view caption, bool password,
                std::u16string& answer) {
  // Without an interface the caller's answer is left untouched, so only the return value tells
  // that no text was entered.
  if (UiServices* ui = CurrentUiServices()) return ui->PromptText(owner, prompt, caption, password, answer);
  LogHeadless("prompt", caption, prompt, "cancelled");
  return false;
}

bool ChooseFile(HWND owner, bool save, std::u16string_view title, std::u16string_view filter, std::string& path) {
  if (UiServices* ui = CurrentUiServices()) return ui->ChooseFile(owner, save, title, filter, path);
  LogHeadless(save ? "save-file choice" : "open-file choice", title, filter, "cancelled");
  return false;
}

bool ChooseFolder(HWND owner, std::u16string_view title, std::string& path) {
  if (UiServices* ui = CurrentUiServices()) return ui->ChooseFolder(owner, title, path);
  LogHeadless("folder choice", title, u"", "cancelled");
  return false;
}

// Used by an interface that does not override it: kFailed with a reason, unlike the kCancel given
// when no interface is installed.
PrintAnswer UiServices::ChoosePrinter(HWND, PrinterChoice&, std::string& why) {
  why = "this operator interface has no print question";
  return PrintAnswer::kFailed;
}

PrintAnswer ChoosePrinter(HWND owner, PrinterChoice& choice, std::string& why) {
  if (UiServices* ui = CurrentUiServices()) return ui->ChoosePrinter(owner, choice, why);
  LogHeadless("print question", u"", u"", "cancelled");
  return PrintAnswer::kCancel;
}

}  // namespace platform
