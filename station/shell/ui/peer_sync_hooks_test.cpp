/*
 * Feeds a packed file from a simulated peer station into the receiver and checks that the
 * registered hook leaves the tone's WAV file in the log folder. The file's size stands for its
 * rate, sample width and length.
 */
#include "station/shell/ui/peer_sync_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/compression.h"
#include "platform/files.h"
#include "station/core/base_record.h"
#include "station/core/station_globals.h"
#include "station/network/peer_sync.h"
#include "station/shell/ui/shell_test_station.h"

namespace {

// A file taken from a peer station sounds the shell's tone: 1,000 Hz for
// 250 ms, written once as a small WAV file of the log folder and played.
TEST(PeerSyncHooks, ATakenFileSoundsTheShellsTone) {
  shell_testing::TempShellStation station;
  auto settings = std::make_unique<BaseRecord>();
  std::memset(settings.get(), 0, sizeof(BaseRecord));
  settings->syncAllowed = 1;
  std::strcpy(settings->ownStationNumberText, "901");
  ActiveSettings = settings.get();
  RegisterPeerSyncHooks();

  SyncFileHeader head{};
  // Twelve bytes take in the terminating zero after the 11 letters.
  std::memcpy(head.mark, "FILE_HEADER", 12);
  // The name is copied without its terminator; the header was zeroed above, so the bytes after it
  // are already zero.
  std::memcpy(head.fileName, "tts.txt", 7);
  std::memcpy(head.senderNumber, "905", 3);
  const std::string plain = std::string(reinterpret_cast<const char*>(&head), sizeof head) + "speech";
  // The buffer starts larger than the input, as packing so short a text may lengthen it, and is
  // then cut to the size the compressor returns.
  std::string packed(plain.size() * 2 + 64, '\0');
  packed.resize(platform::CompressBuffer(plain.data(), packed.data(), static_cast<uint32_t>(plain.size()),
                                         static_cast<uint32_t>(packed.size())));
  const std::string tone = platform::JoinPath(LogFolder, "sync_beep.wav");
  // The file must be missing beforehand, or finding it later would not show that the hook ran.
  ASSERT_FALSE(platform::FileExists(tone));
  ReceiveSyncFile(reinterpret_cast<const uint8_t*>(packed.data()), static_cast<uint32_t>(packed.size()));

  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(tone, bytes));
  // 44 bytes of WAV header, then 2000 samples of 2 bytes: 4044 in total.
  EXPECT_EQ(bytes.size(), 44u + 2000u * 2u);  // 8 kHz, 16-bit, 250 ms
  SetPeerSyncHooks(nullptr);
  // settings is freed when the test ends, so the global pointer to it is cleared first.
  ActiveSettings = nullptr;
}

}  // namespace
