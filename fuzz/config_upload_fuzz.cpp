// The voice sirens' configuration uploads on outside input: a sequence of
// kind-32 blocks cut from one input, a kind-19 frame, or an image of any
// length and content parsed directly; each for a unit whose read-configuration
// request waits in the queue (or, by a choice bit, for none). Nothing may
// crash, read past its input or write outside its buffers.
//
// Input byte 0 chooses the path (bits 0..1: blocks, one frame, image), the
// unit type (bit 2: "YDNT-B", else "YD-8"), the reported type (bit 3: "YD",
// else "KTW"), firmware 6.3 (bit 4), whether the request waits (bit 5
// clear) and whether rtu_temp.ini is missing (bit 6). For blocks, the rest is
// a series of [length byte][that many bytes] pieces, each one block's
// information field after its kind byte.
//
// Every input starts from the same small rtu_temp.ini (the unit's section with
// a few read-back keys, and another unit's section), put back only where the
// last input changed it: a full upload's 6,000 keys left for the next input
// would make its rewrite read them back and delete them first. Blocks that
// arrive once no request waits are dropped unread, each logging the same line:
// the first two of them are delivered, not the rest.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "fuzz/fuzz_station.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/controllers/config_upload.h"
#include "station/core/error_log.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/link/outgoing_queue.h"
#include "station/link/rtu_replies.h"

namespace {

constexpr uint32_t kUnit = 3;
std::string g_folder;
fuzz_station::SteppingClock g_clock{3600};

void Remove() {
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}

void AwaitRequest() {
  platform::CriticalSectionLock lock(QueueLock);
  OutgoingQueueEntry& e = OutgoingQueue.entries[0];
  std::memset(&e, 0, sizeof e);
  std::memcpy(e.address + 3, "003", 3);
  e.kind = 6;
  e.destination = kUnit;
  e.state = QueueEntryState::kAwaitingReply;
  OutgoingQueue.count = 1;
}

// The frame of a block, one kept across blocks and inputs and set afresh.
DecodedLinkFrame* FrameOf(uint8_t kind, const uint8_t* info, size_t length) {
  static DecodedLinkFrame* const frame = new DecodedLinkFrame;
  std::memset(frame, 0, sizeof *frame);
  std::memcpy(frame->address + 10, "003", 3);
  frame->info[0] = kind;
  const size_t n = std::min(length, sizeof frame->info - 1);
  if (n > 0) std::memcpy(frame->info + 1, info, n);
  frame->infoLength = static_cast<int32_t>(n + 1);
  return frame;
}

// rtu_temp.ini as every input finds it.
fuzz_station::KeptFile g_staging;

void WriteFirstStaging() {
  g_staging.path = platform::JoinPath(g_folder, "rtu_temp.ini");
  platform::IniEdit edit;
  fuzz_station::SetProgramKeys(edit, u"RTU 003", 12, 5, 4);
  edit.Set(u"RTU 003", u"Name", u"Unit 3");
  edit.Set(u"RTU 004", u"Code01_Opcode01", u"05");
  if (!platform::WriteFileAtomic(g_staging.path, std::string_view("\xFF\xFE", 2)) ||
      !platform::WriteIniEdit(edit, g_staging.path)) {
    std::abort();
  }
  g_staging.Keep();
}

// Puts rtu_temp.ini back where the input changed it, and reads it, so that
// the ini layer's parse cache holds what it held before the input: an input
// then frees as many blocks as it allocates, and libFuzzer does not run it
// again and scan the whole heap for a leak.
void RestoreStaging() {
  if (g_staging.PutBack()) platform::IniStringU16(u"RTU 004", u"Code01_Opcode01", u"", g_staging.path);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_folder = fuzz_station::ScratchFolder("config_upload_fuzz");
  platform::InstallClock(&g_clock);
  std::atexit(Remove);
  DataFolder = g_folder;
  SetErrorLogFolder(g_folder);
  RtuCount = 8;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 60000) return 0;
  const uint8_t choice = data[0];
  // The record is made once and set afresh at every input.
  static const std::unique_ptr<RtuRecord> rec = std::make_unique<RtuRecord>();
  std::memset(rec.get(), 0, sizeof *rec);
  std::strcpy(rec->numberText, "003");
  std::strcpy(rec->unitType, (choice & 4) != 0 ? "YDNT-B" : "YD-8");
  std::strcpy(rec->unitTypeCopy, (choice & 8) != 0 ? "YD" : "KTW");
  rec->firmwareVersion[0] = 6;
  rec->firmwareVersion[1] = (choice & 0x10) != 0 ? 3 : 1;
  {
    platform::CriticalSectionLock lock(QueueLock);
    OutgoingQueue.count = 0;
  }
  if ((choice & 0x20) == 0) AwaitRequest();
  ResetConfigUpload();
  if (g_staging.path.empty()) {
    WriteFirstStaging();
    RestoreStaging();
  }
  if ((choice & 0x40) != 0) platform::DeleteFile(g_staging.path);
  const uint8_t* rest = data + 1;
  const size_t restSize = size - 1;

  switch (choice & 3) {
    case 0:
    case 3: {
      size_t at = 0;
      int unawaited = 0;
      while (at < restSize) {
        const size_t n = std::min<size_t>(rest[at], restSize - at - 1);
        DecodedLinkFrame* frame = FrameOf(32, rest + at + 1, n);
        if (!AwaitsReplyOfKind(*frame, 6) && ++unawaited > 2) break;
        ReceiveRtuConfigBlock(frame, frame->infoLength, rec.get());
        at += n + 1;
      }
      break;
    }
    case 1: {
      if (restSize >= sizeof(DecodedLinkFrame::info)) break;
      DecodedLinkFrame* frame = FrameOf(19, rest, restSize);
      ReceiveRtuConfigBlockQuiet(frame, frame->infoLength, rec.get());
      break;
    }
    default: {
      // The image in a buffer of its own size, so that a read past it is caught.
      auto image = std::make_unique<uint8_t[]>(restSize);
      if (restSize > 0) std::memcpy(image.get(), rest, restSize);
      ParseRtuConfigUpload(image.get(), rec.get(), restSize);
      break;
    }
  }
  // The error log starts anew every 256 inputs (rtu_temp.ini is put back).
  static int inputs = 0;
  if (++inputs % 256 == 0) {
    for (const std::string& name : platform::ListFiles(g_folder, "*.*")) {
      platform::DeleteFile(platform::JoinPath(g_folder, name));
    }
  }
  RestoreStaging();
  return 0;
}
