// The cloud link's settings dialog (32203, "CVNConnect"): the enable and push
// boxes and the log level are edited; the keys, the user id and the channels
// are shown (the publish and subscribe keys masked). Save stores the form
// (station/integrations/cloud_link_form.h) and, on a server station with the
// link enabled, restarts the link 1,000 ms later on a one-shot timer. Controls
// carry their identifiers as object names. UI thread.
#pragma once

#include <QDialog>

#include "platform/win_types.h"
#include "station/integrations/cloud_link_form.h"
#include "station/core/ui/quit_routed_dialog.h"

namespace cloud_dialog {
inline constexpr int kSave = 1401, kQuit = 1211, kEnabled = 1361, kPush = 1835, kLogging = 1648;
inline constexpr int kPublishLabel = 1825, kPublishKey = 1826, kSubscribeLabel = 1828, kSubscribeKey = 1827;
inline constexpr int kAuthLabel = 1834, kAuthKey = 1833, kUserLabel = 1830, kUserId = 1829;
inline constexpr int kCipherLabel = 1832, kCipherKey = 1831, kKeysBox = 36075;
inline constexpr int kPublishChannelLabel = 1837, kPublishChannel = 1836;
inline constexpr int kSubscribeChannelLabel = 1839, kSubscribeChannel = 1838;
inline constexpr int kLegacy = 1895, kAes = 1896;
}  // namespace cloud_dialog

class CloudLinkSettingsDialog : public shell::QuitRoutedDialog {
 public:
  explicit CloudLinkSettingsDialog(QWidget* parent = nullptr);
  ~CloudLinkSettingsDialog() override;

  template <typename T>
  T* Control(int id) const {
    return findChild<T*>(QString::number(id));
  }
  HWND Window() const { return handle_; }
  // The station's messages to the dialog's handle: WM_CLOSE is Quit.
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);

  void Save();
  void Quit() override;

 private:
  void Build();
  void Fill(const CloudLinkForm& form);
  CloudLinkForm Collected() const;

  HWND handle_ = nullptr;
  CloudLinkForm shown_;
};

// Runs dialog 32203 modally over owner (System Setup's "API, PubNub").
void CloudLinkSettingsDialogProc(HWND owner);
void RunCloudLinkDialog(HWND owner);
