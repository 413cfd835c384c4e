/*
 * Stands in for the operator: every dialog call is turned into a Question, recorded, and answered
 * from a queue. All of them pass through Take, which does both under one lock, so questions and
 * answers keep the same order even when several threads ask. The callers then translate the Answer
 * into what their dialog would return.
 */
#include "tests/support/scripted_ui.h"

#include "platform/text.h"

namespace testing_support {

ScriptedUi::ScriptedUi() : previous_(platform::CurrentUiServices()) { platform::InstallUiServices(this); }

ScriptedUi::~ScriptedUi() {
  // Puts the previous services back only if this object is still the installed one, so services
  // installed later are not displaced.
  if (platform::CurrentUiServices() == this) platform::InstallUiServices(previous_);
}

void ScriptedUi::Queue(Answer answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(answer));
}

void ScriptedUi::SetDefault(Answer answer) {
  std::lock_guard lock(mutex_);
  default_ = std::move(answer);
}

std::vector<ScriptedUi::Question> ScriptedUi::Questions() const {
  std::lock_guard lock(mutex_);
  return questions_;
}

size_t ScriptedUi::PendingAnswers() const {
  std::lock_guard lock(mutex_);
  return answers_.size();
}

ScriptedUi::Answer ScriptedUi::Take(Question question) {
  std::lock_guard lock(mutex_);
  questions_.push_back(std::move(question));
  // The default is copied, not used up, and serves every question after the queue runs dry.
  if (answers_.empty()) return default_;
  Answer answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

int ScriptedUi::MessageBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT flags) {
  Answer answer = Take({Kind::kMessageBox, owner, std::u16string(text), std::u16string(caption), flags});
  return answer.button != 0 ? answer.button : platform::SafeDefaultAnswer(flags);
}

bool ScriptedUi::PromptText(HWND owner, std::u16string_view prompt, std::u16string_view caption, bool password,
                            std::u16string& result) {
  Question q{Kind::kPrompt, owner, std::u16string(prompt), std::u16string(caption)};
  q.password = password;
  Answer answer = Take(std::move(q));
  // On a cancel the caller's text is left as it was; TakePath does the same for paths.
  if (answer.accepted) result = answer.text;
  return answer.accepted;
}

bool ScriptedUi::ChooseFile(HWND owner, bool save, std::u16string_view title, std::u16string_view filter,
                            std::string& path) {
  Question q{Kind::kChooseFile, owner, std::u16string(filter), std::u16string(title)};
  q.save = save;
  // Recorded before TakePath can overwrite path with the answer.
  q.start = path;
  return TakePath(std::move(q), path);
}

bool ScriptedUi::ChooseFolder(HWND owner, std::u16string_view title, std::string& path) {
  return TakePath({Kind::kChooseFolder, owner, {}, std::u16string(title)}, path);
}

platform::PrintAnswer ScriptedUi::ChoosePrinter(HWND owner, platform::PrinterChoice& choice, std::string& why) {
  Answer answer = Take({Kind::kChoosePrinter, owner, {}, {}});
  // Tested before accepted, because a failure also has accepted false and would otherwise pass for
  // a cancel.
  if (answer.failed) {
    why = platform::U16ToUtf8(answer.text);
    return platform::PrintAnswer::kFailed;
  }
  if (!answer.accepted) return platform::PrintAnswer::kCancel;
  // Starts from a fresh choice, so no setting the caller passed in survives beside the output
  // file.
  choice = platform::PrinterChoice{};
  choice.outputFile = answer.path;
  return platform::PrintAnswer::kPrint;
}

bool ScriptedUi::TakePath(Question question, std::string& path) {
  Answer answer = Take(std::move(question));
  if (answer.accepted) path = answer.path;
  return answer.accepted;
}

}  // namespace testing_support
