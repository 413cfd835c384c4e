// What the cloud link's settings dialog (32203, "CVNConnect") shows and
// stores: the form read from varnett.ini, its masks, and Save's writes and
// their effect on the running link. The keys, the user id and the channels
// are shown, not edited; the dialog never writes [pubnub] "is_aes".
#pragma once

#include <cstdint>
#include <string>

struct CloudLinkForm {
  bool aes = false;       // [pubnub] "is_aes" is "1"
  bool enabled = false;
  bool push = false;
  int32_t loggingMode = 1;  // 0..5; "Error" when the key is absent, as the start reads it
  std::string publishChannel, subscribeChannel;
  std::string publishKey, subscribeKey;  // masked (MaskCloudKey)
  std::string authKey, cipherKey, userId;
};

// "***-*-********-****-****-****-" followed by the key's last 12 characters
// (the whole key when it is shorter).
std::string MaskCloudKey(const std::string& key);

// The form of varnett.ini in DataFolder (keys deciphered, the two masked).
CloudLinkForm LoadCloudLinkForm();

// Save's steps up to the restart: asks the receive chain to stop, writes the
// settings (a key field holding '*' is the mask and is not written; a key
// whose protected form cannot be made keeps its stored value and is logged),
// makes the boxes take effect on a server station, and on a client station
// sends varnett.ini to the server station. True when the link is to be
// started again (a server station with the enable box checked): the caller
// then calls RestartCloudLinkAfterSave after 1,000 ms.
bool SaveCloudLinkForm(const CloudLinkForm& form);
void RestartCloudLinkAfterSave();
