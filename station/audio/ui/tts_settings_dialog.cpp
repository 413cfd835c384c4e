/*
 * Edits the speech voice, rate and volume kept in section [tts] of varnett.ini. The constructor
 * fills the controls from the file, Quit() writes them back and has the speech code apply them,
 * and Preview() goes through Quit() first, so the text is spoken with the settings on screen.
 * LoadDefault() changes the controls and the file but leaves the running voice as it is until one
 * of the other two is used. With no voice object the dialog still opens, with an empty voice list.
 */
#include "station/audio/ui/tts_settings_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <string>

#include "platform/files.h"
#include "platform/ini.h"
#include "station/audio/text_to_speech.h"
#include "station/core/station_globals.h"
#include "station/core/ui/qt_text.h"
#include "station/core/ui/qt_window_registry.h"

using activation_ui::FromU16;
using activation_ui::ToU16;
using activation_ui::UiText;

namespace {

// Resolved again on every access, so a changed DataFolder takes effect at the next read or write.
std::string SettingsPath() { return platform::ResolveDataPath(DataFolder, "varnett.ini"); }
int Setting(const char* key, int def) { return platform::GetIniInt("tts", key, def, SettingsPath()); }
void Store(const char* key, int value) {
  platform::WriteIniString("tts", key, std::to_string(value).c_str(), SettingsPath());
}

}  // namespace

TtsSettingsDialog::TtsSettingsDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("402");
  setWindowTitle(UiText(1086));
  voices_ = new QComboBox(this);
  voices_->setObjectName("1860");
  if (TtsVoice != nullptr) {
    for (const platform::SpeechVoice& v : TtsVoice->Voices()) voices_->addItem(FromU16(v.description));
  }
  const int voice = Setting("voice", 0);
  // A stored index outside the list selects nothing: 999 with three voices gives -1, not the last
  // voice.
  voices_->setCurrentIndex(voice >= 0 && voice < voices_->count() ? voice : -1);
  rate_ = new QSlider(Qt::Horizontal, this);
  rate_->setObjectName("1856");
  if (TtsVoice != nullptr) {
    // The range must be set before the value, because a slider clamps to its current range: with
    // Qt's default of 0 to 99 a rate of -2 would turn into 0.
    rate_->setRange(-10, 10);
    rate_->setValue(Setting("rate", kTtsShownRate));
  }
  volume_ = new QSlider(Qt::Horizontal, this);
  volume_->setObjectName("1857");
  volume_->setRange(0, 100);
  volume_->setValue(Setting("volume", kTtsVolume));
  text_ = new QLineEdit(QStringLiteral("This is a test of your selected text to speech settings"), this);
  text_->setObjectName("1483");
  text_->setMaxLength(254);

  auto* quit = new QPushButton(UiText(6), this);
  quit->setObjectName("45");
  auto* defaults = new QPushButton(UiText(560), this);
  defaults->setObjectName("1700");
  auto* preview = new QPushButton(UiText(1090), this);
  preview->setObjectName("1701");
  auto label = [this](int slot, const char* id) {
    auto* l = new QLabel(UiText(slot), this);
    l->setObjectName(id);
    return l;
  };
  auto* grid = new QGridLayout(this);
  grid->addWidget(label(1087, "36086"), 0, 0);
  grid->addWidget(voices_, 0, 1, 1, 2);
  grid->addWidget(label(1088, "1859"), 1, 0);
  grid->addWidget(rate_, 1, 1, 1, 2);
  grid->addWidget(label(1089, "1858"), 2, 0);
  grid->addWidget(volume_, 2, 1, 1, 2);
  grid->addWidget(text_, 3, 0, 1, 3);
  grid->addWidget(defaults, 4, 0);
  grid->addWidget(preview, 4, 1);
  grid->addWidget(quit, 4, 2);
  // The lambda drops the signal's checked flag, which would otherwise arrive as Quit()'s preview
  // argument. Escape and the close box do not come here; they reject the dialog and store nothing.
  connect(quit, &QPushButton::clicked, this, [this] { Quit(); });
  connect(defaults, &QPushButton::clicked, this, [this] { LoadDefault(); });
  connect(preview, &QPushButton::clicked, this, [this] { Preview(); });
}

// ApplyTtsSettings() is given no values, so the file has to be complete before it is called. With
// no voice selected, -1 is stored, which the constructor later shows as no selection again.
void TtsSettingsDialog::Quit(bool preview) {
  Store("voice", voices_->currentIndex());
  Store("rate", rate_->value());
  Store("volume", volume_->value());
  ApplyTtsSettings();
  if (!preview) accept();
}

// Each default goes to the control and to the file at once, so it stays stored even if the dialog
// is then closed without Quit. Voice 0 is written even when the list is empty.
void TtsSettingsDialog::LoadDefault() {
  voices_->setCurrentIndex(voices_->count() > 0 ? 0 : -1);
  Store("voice", 0);
  rate_->setValue(kTtsShownRate);
  Store("rate", kTtsShownRate);
  volume_->setValue(kTtsVolume);
  Store("volume", kTtsVolume);
}

int32_t TtsSettingsDialog::Preview() {
  Quit(true);
  std::u16string text = ToU16(text_->text());
  // The line edit already stops at 254 characters, so this cut matters only if that limit is
  // raised.
  if (text.size() > 511) text.resize(511);
  return SpeakText(text.c_str());
}

void RunTtsSettingsDialog(HWND owner) {
  TtsSettingsDialog dialog(shell::WidgetForHandle(owner));
  dialog.exec();
}
