// How logic asks the operator: message boxes, text prompts and file choices.
// The Qt shell installs the real implementation at start, tests a scripted
// one. With nothing installed (a headless run) every question gets its safe
// default answer and is written to the platform log.
#pragma once

#include <string>
#include <string_view>

#include "platform/win_types.h"

// Message-box buttons (the low four bits of the flags).
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
inline constexpr UINT MB_TYPEMASK = 0xF;
// Icons.
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONSTOP = 0x10;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONASTERISK = 0x40;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
// Default button.
inline constexpr UINT MB_DEFBUTTON1 = 0x0;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFBUTTON3 = 0x200;
// Modality and placement.
inline constexpr UINT MB_APPLMODAL = 0x0;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr UINT MB_TASKMODAL = 0x2000;
inline constexpr UINT MB_SETFOREGROUND = 0x10000;
inline constexpr UINT MB_TOPMOST = 0x40000;

// The button that closed a message box.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

namespace platform {

// The printer an operator chose in the print question.
struct PrinterChoice {
  std::string printerName;  // empty: the default printer
  std::string outputFile;   // not empty: print into this PDF file instead
  int copies = 1;
  bool landscape = false;
};

enum class PrintAnswer {
  kPrint,   // choice filled
  kCancel,  // the operator cancelled
  kFailed,  // the question could not be shown or no printer is usable (why filled)
};

// What the operator is asked through. Implementations may be called from any
// thread; each call blocks its caller until the operator answers.
class UiServices {
 public:
  virtual ~UiServices() = default;
  // Returns the button pressed (IDOK, IDCANCEL, ...).
  virtual int MessageBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT flags) = 0;
  // One line of text (hidden while typed when password is set); false when cancelled.
  virtual bool PromptText(HWND owner, std::u16string_view prompt, std::u16string_view caption, bool password,
                          std::u16string& answer) = 0;
  // A file to open or save; filter as "Text (*.txt)|*.txt|All (*.*)|*.*". False when cancelled.
  virtual bool ChooseFile(HWND owner, bool save, std::u16string_view title, std::u16string_view filter,
                          std::string& path) = 0;
  virtual bool ChooseFolder(HWND owner, std::u16string_view title, std::string& path) = 0;
  // The print question (one copy, no print-selection option). Without an
  // override: failed, as nobody can be asked.
  virtual PrintAnswer ChoosePrinter(HWND owner, PrinterChoice& choice, std::string& why);
};

// Installs the implementation for the whole process; nullptr returns to the
// headless default. The caller keeps ownership and uninstalls before destroying it.
void InstallUiServices(UiServices* services);
UiServices* CurrentUiServices();  // nullptr when none is installed

// The answer a box with these flags gets when nobody can be asked: Cancel where
// the box has it, No for Yes/No, Abort for Abort/Retry/Ignore, OK for OK alone.
int SafeDefaultAnswer(UINT flags);

// Where the platform layer writes the lines it logs (headless questions); the
// default, and nullptr, writes each line to standard error.
void SetPlatformLogSink(void (*sink)(const char* line));
void PlatformLog(const char* line);

// Ask through the installed implementation, or answer headless.
int MessageBoxU16(HWND owner, std::u16string_view text, std::u16string_view caption, UINT flags);
bool PromptText(HWND owner, std::u16string_view prompt, std::u16string_view caption, bool password,
                std::u16string& answer);
bool ChooseFile(HWND owner, bool save, std::u16string_view title, std::u16string_view filter, std::string& path);
bool ChooseFolder(HWND owner, std::u16string_view title, std::string& path);
// Headless: cancelled (and logged), so that nothing prints unasked.
PrintAnswer ChoosePrinter(HWND owner, PrinterChoice& choice, std::string& why);

}  // namespace platform
