// Operator answers for tests: a queue of scripted answers (then a default),
// and a record of every question asked. Installs itself as the process's UI
// services while it lives.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui_services.h"

namespace testing_support {

class ScriptedUi final : public platform::UiServices {
 public:
  enum class Kind { kMessageBox, kPrompt, kChooseFile, kChooseFolder, kChoosePrinter };

  struct Question {
    Kind kind;
    HWND owner;
    std::u16string text;     // box text, prompt, or the file filter
    std::u16string caption;  // caption or title
    UINT flags = 0;          // message boxes only
    bool password = false;   // prompts only
    bool save = false;       // file choices only
    std::string start{};     // file and folder choices: where the choice starts
  };

  // One answer: the button for a message box (0: the box's safe default);
  // for prompts and choices, accepted with text or path, or cancelled; for
  // the print question, a PDF printer writing path, a cancel, or a failure.
  struct Answer {
    int button = 0;
    bool accepted = false;
    std::u16string text;
    std::string path;
    bool failed = false;  // print question only: the dialog failed (why in text)

    static Answer Button(int id) { return Answer{id, true, {}, {}}; }
    static Answer Text(std::u16string text) { return Answer{IDOK, true, std::move(text), {}}; }
    static Answer Path(std::string path) { return Answer{IDOK, true, {}, std::move(path)}; }
    static Answer Cancel() { return Answer{IDCANCEL, false, {}, {}}; }
    static Answer PdfPrinter(std::string pdfPath) { return Answer{IDOK, true, {}, std::move(pdfPath)}; }
    static Answer PrintFailure(std::u16string why) { return Answer{IDCANCEL, false, std::move(why), {}, true}; }
  };

  ScriptedUi();            // installs itself
  ~ScriptedUi() override;  // puts back what was installed before

  // Answers are used in order, one per question of any kind; then the default
  // (at first: the safe default button, prompts and choices cancelled).
  void Queue(Answer answer);
  void SetDefault(Answer answer);
  std::vector<Question> Questions() const;
  size_t PendingAnswers() const;

  int MessageBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT flags) override;
  bool PromptText(HWND owner, std::u16string_view prompt, std::u16string_view caption, bool password,
                  std::u16string& answer) override;
  bool ChooseFile(HWND owner, bool save, std::u16string_view title, std::u16string_view filter,
                  std::string& path) override;
  bool ChooseFolder(HWND owner, std::u16string_view title, std::string& path) override;
  platform::PrintAnswer ChoosePrinter(HWND owner, platform::PrinterChoice& choice, std::string& why) override;

 private:
  Answer Take(Question question);
  bool TakePath(Question question, std::string& path);

  mutable std::mutex mutex_;
  std::deque<Answer> answers_;
  Answer default_;
  std::vector<Question> questions_;
  platform::UiServices* previous_;
};

}  // namespace testing_support
