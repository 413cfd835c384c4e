// The operator's questions shown as Qt dialogs: message boxes with the
// icon, buttons, default button and modality their flags ask for, text
// prompts, and file and folder choices. A question from another thread is
// shown on the Qt thread while the asking thread waits.
#pragma once

#include "platform/ui_services.h"

namespace shell {

class QtUiServices final : public platform::UiServices {
 public:
  int MessageBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT flags) override;
  bool PromptText(HWND owner, std::u16string_view prompt, std::u16string_view caption, bool password,
                  std::u16string& answer) override;
  bool ChooseFile(HWND owner, bool save, std::u16string_view title, std::u16string_view filter,
                  std::string& path) override;
  bool ChooseFolder(HWND owner, std::u16string_view title, std::string& path) override;
  // The system print dialog: one copy, no print-selection option.
  platform::PrintAnswer ChoosePrinter(HWND owner, platform::PrinterChoice& choice, std::string& why) override;
};

// Whether the Qt platform can show anything to an operator: false for the
// offscreen and minimal platforms, where questions get their safe default
// answer and go to the platform log instead.
bool HasOperatorDisplay();

// The Qt filter text of a "Name (*.ext)|*.ext|..." filter: "Name (*.ext);;...".
// A pair whose name already lists its patterns is kept as it is; otherwise the
// patterns are added in brackets.
std::u16string QtFileFilter(std::u16string_view filter);

}  // namespace shell
