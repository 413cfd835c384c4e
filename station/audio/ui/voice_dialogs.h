// Two small dialogs of the activation windows, blue text on white: the
// dynamic voice picker (dialog 340), an ordered choice of up to 19 stored
// voice messages, and the text-to-speech text (dialog 365), at most 1,022
// characters.
#pragma once

#include <QDialog>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

class QListWidget;
class QPlainTextEdit;

class VoicePickerDialog : public QDialog {
 public:
  // list: the caller's 20 message numbers, up to the first 0.
  explicit VoicePickerDialog(const uint16_t list[20], QWidget* parent = nullptr);

  QListWidget* VoiceList() const { return voices_; }
  QListWidget* Selection() const { return selection_; }
  // Add >, < Remove, < Remove All.
  void Add();
  void Remove();
  void RemoveAll();
  // The numbers of the selection in order (at most 19).
  std::vector<uint16_t> Numbers() const;

 private:
  QListWidget* voices_ = nullptr;
  QListWidget* selection_ = nullptr;
};

class TtsTextDialog : public QDialog {
 public:
  static constexpr int kMaxChars = 1022;
  explicit TtsTextDialog(const std::u16string& text, QWidget* parent = nullptr);

  QPlainTextEdit* Edit() const { return edit_; }
  // The edit's text, at most kMaxChars characters.
  std::u16string Text() const;

 private:
  QPlainTextEdit* edit_ = nullptr;
};

// Runs the picker modally over owner's widget on the caller's 20 numbers: OK
// (1) stores at most 19 numbers followed by zeros, Cancel (0) leaves them.
int32_t DynamicVoicePickerDialogProc(HWND owner, uint16_t selection[20]);
// Runs the text dialog modally over owner's widget on text (sizeBytes bytes,
// NUL-terminated): OK (1) copies at most 1,022 characters and the terminator
// back, Cancel (0) leaves it.
int32_t RunTtsTextDialog(HWND owner, char16_t* text, size_t sizeBytes);
