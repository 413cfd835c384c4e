// Peer synchronisation: control stations send each other their data files
// over the IP links ('F' messages) and merge what they receive. The settings
// record (base.dat) and the main ini file (varnett.ini) keep this station's
// own values; every other named file is replaced whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#pragma pack(push, 1)
// The head of a synchronisation message; the file's bytes follow it, and
// head and file are compressed as one block.
struct SyncFileHeader {
  char mark[12];           // "FILE_HEADER" and its NUL
  char fileName[20];       // no folder; NUL-padded, a name of 20 or more cut to 20 without a NUL
  char senderNumber[4];    // the sender's own station number text
  uint8_t flag;            // always 0; ignored on receipt
};
#pragma pack(pop)
static_assert(sizeof(SyncFileHeader) == 37);

// The largest expanded message accepted.
inline constexpr uint32_t kSyncExpandLimit = 100000000;

// The files of the three groups of the sync dialog, in sending order. The map
// group is this station's map names, each followed by ".bmp", up to the first
// empty name.
const std::vector<std::string>& SystemConfigurationFiles();
const std::vector<std::string>& RtuConfigurationFiles();
std::vector<std::string> MapFiles();

// Sends one file of the data folder to the peer stations: the destination
// list (IpFileDestinations) becomes 900..998 without the own number and the
// controller peers of channels in mode 14, and the compressed message goes to
// the window of IP link 0 and of IP link 1 that exist (kIpLinkSendFile).
// 1 when the file was opened and read (sent or not), 0 when it could not be
// opened or the buffers not allocated. UI thread.
int32_t SendSyncFile(const char* fileName, int32_t flag);

// Handles one received file message (the payload of an 'F' message): nothing
// when this station does not allow synchronisation, the message does not
// expand to a head, it is this station's own, or the name is not one the
// sender side sends. Files are replaced whole through a temporary file; a
// failed write keeps the old file and applies nothing. UI thread.
void ReceiveSyncFile(const uint8_t* message, uint32_t length);

// What a merge asks of the program shell, which registers it at start-up
// (RegisterPeerSyncHooks). Without it (tests of the station's logic) no tone
// sounds and the reload is missing: the gap is logged once.
struct PeerSyncHooks {
  // The tone of 1,000 Hz for 250 ms after a file was taken.
  void (*beep)() = nullptr;
  // Re-reads varnett.ini into the station's working values (LoadIniSettings).
  void (*reloadIniSettings)() = nullptr;
};
// The table stays the caller's; null removes it.
void SetPeerSyncHooks(const PeerSyncHooks* hooks);

// True when station is a configured peer of this station: the controller peer
// of a channel in mode 14, or an entry of the remote station list while a
// channel is in mode 15. Only such a sender's key material is taken.
bool IsSyncKeyPeer(uint32_t station);
