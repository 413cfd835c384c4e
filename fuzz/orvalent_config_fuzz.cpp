// The IP speaker units' configuration read-back on outside input: a sequence
// of kind-16 blocks cut from one input, an image of any length parsed
// directly, or one run-length block expanded into a buffer of a chosen
// capacity. Nothing may crash, read past its input or write outside its
// buffers.
//
// Input byte 0 chooses the path (bits 0..1: blocks, image, expansion), the
// unit type (bits 2..4, an index into the IP unit types), whether the
// read-configuration request waits (bit 5 clear) and whether the unit's
// Program window is open (bit 6). For blocks, the rest is a series of
// [length low][length high][that many bytes] pieces, each one block's
// information field after its kind byte. For an expansion, byte 1 and 2 give
// the capacity (low byte first) and the rest is the coded source.
//
// Every input's blocks start from the same rtu_temp.ini: the unit's section
// with keys the parse keeps and forty read-back keys (out of order) it drops,
// and another unit's section. A parse's 2,000 keys left for the next input
// would make each parse read them back, filter and delete them first.
// Blocks the decoder drops unread each log a line and change nothing else:
// the first two of an input are delivered, not the rest.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_station.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/error_log.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/link/outgoing_queue.h"
#include "station/link/rtu_replies.h"
#include "station/rtuconfig/rtu_staging.h"
#include "station/speakers/orvalent_config.h"

namespace {

constexpr uint32_t kUnit = 3;
constexpr const char* kTypes[] = {"Orvalent-NX", "Orvalent-PA", "Orvalent-NX400", "Orvalent-NX35",
                                  "LN300",       "Orvalent-NXBRU", "KTW-5000",    ""};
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

// rtu.dat of eight RTUs of the type, made once per type and kept.
void WriteRecords(int typeIndex) {
  static std::string files[std::size(kTypes)];
  std::string& rtus = files[typeIndex];
  if (rtus.empty()) {
    auto r = std::make_unique<RtuRecord>();
    for (uint32_t n = 1; n <= 8; ++n) {
      std::memset(r.get(), 0, sizeof *r);
      std::snprintf(r->numberText, sizeof r->numberText, "%03u", n);
      std::strcpy(r->unitType, kTypes[typeIndex]);
      rtus.append(reinterpret_cast<const char*>(r.get()), sizeof *r);
    }
  }
  platform::WriteFileAtomic(platform::JoinPath(g_folder, "rtu.dat"), rtus);
}

// rtu_temp.ini as every input's blocks find it.
fuzz_station::KeptFile g_staging;

void WriteFirstStaging() {
  g_staging.path = platform::JoinPath(g_folder, "rtu_temp.ini");
  platform::IniEdit edit;
  fuzz_station::SetProgramKeys(edit, u"RTU 003", 40, 10, 10);
  for (const auto& [key, value] : std::initializer_list<std::pair<const char16_t*, const char16_t*>>{
           {u"Name", u"Unit 3"}, {u"Code01_Opcode01", u"02"}, {u"code123_STRING20", u"x"}, {u"Code7_Opcode01", u"1"},
           {u"Code01_Opcode1x", u"1"}, {u"Code1234_Opcode01", u"1"}, {u"Code01_Other01", u"1"}, {u"input1", u"3"},
           {u"INPUT_MODE4", u"1"}, {u"input_polarity5", u"1"}, {u"input", u"1"}, {u"amp1", u"0"}}) {
    edit.Set(u"RTU 003", key, value);
  }
  edit.Set(u"RTU 004", u"Code01_Opcode01", u"05");
  if (!WriteStagingEdit(edit, g_staging.path)) std::abort();
  g_staging.Keep();
}

// Puts rtu_temp.ini back where the last input's parse (or the cleaning below)
// changed it.
void RestoreStaging() {
  if (g_staging.path.empty()) WriteFirstStaging();  // at the first blocks, so that the ini layer's first write counts
  g_staging.PutBack();
}

// Whether the decoder drops the block unread, changing nothing but the error
// log: too short, an offset-0 block that neither the awaited request nor the
// open window takes, or a later block without its image's offset-0 block.
bool Dropped(const DecodedLinkFrame& frame) {
  if (frame.infoLength < 4) return true;
  const OrvalentConfigImage& image = CurrentOrvalentImage();
  if ((frame.info[2] | frame.info[3]) != 0) return !image.receiving || image.rtu != kUnit;
  return !AwaitsReplyOfKind(frame, 6) && ProgramWindowRtu() != kUnit;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_folder = fuzz_station::ScratchFolder("orvalent_config_fuzz");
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
  const char* type = kTypes[(choice >> 2) & 7];
  static int lastType = -1;
  if (lastType != ((choice >> 2) & 7)) {
    WriteRecords((choice >> 2) & 7);
    lastType = (choice >> 2) & 7;
  }
  {
    platform::CriticalSectionLock lock(QueueLock);
    OutgoingQueue.count = 0;
  }
  if ((choice & 0x20) == 0) AwaitRequest();
  ResetOrvalentConfig();
  SetProgramWindowRtu((choice & 0x40) != 0 ? kUnit : 0);
  const uint8_t* rest = data + 1;
  const size_t restSize = size - 1;

  switch (choice & 3) {
    case 0:
    case 3: {
      RestoreStaging();
      size_t at = 0;
      int dropped = 0;
      while (at + 2 <= restSize) {
        const size_t want = static_cast<size_t>(rest[at] | rest[at + 1] << 8);
        const size_t n = std::min({want, restSize - at - 2, sizeof(DecodedLinkFrame::info) - 1});
        // One frame kept across blocks and inputs, set afresh.
        static DecodedLinkFrame* const frame = new DecodedLinkFrame;
        std::memset(frame, 0, sizeof *frame);
        std::memcpy(frame->address + 10, "003", 3);
        frame->info[0] = 16;
        if (n > 0) std::memcpy(frame->info + 1, rest + at + 2, n);
        frame->infoLength = static_cast<int32_t>(n + 1);
        at += n + 2;
        if (Dropped(*frame) && ++dropped > 2) continue;
        DecodeOrvalentConfig(frame, frame->infoLength, kUnit);
      }
      break;
    }
    case 1: {
      // The image in a buffer of its own size, so that a read past it is caught.
      std::vector<uint8_t> image(rest, rest + restSize);
      RtuRecord rec;
      std::memset(&rec, 0, sizeof rec);
      std::strcpy(rec.numberText, "003");
      std::strcpy(rec.unitType, type);
      platform::IniEdit edit;
      auto table = std::make_unique<ProgramEntry[]>(kProgramEntries);
      ParseOrvalentImage(image.data(), image.size(), image.size(), rec, u"RTU 003", {{u"input1", u"2"}, {u"Name", u"x"}},
                         edit, table.get());
      break;
    }
    default: {
      if (restSize < 2) return 0;
      const size_t capacity = static_cast<size_t>(rest[0] | rest[1] << 8);
      std::vector<uint8_t> source(rest + 2, rest + restSize);
      std::vector<uint8_t> out(capacity);
      const size_t n = RleDecodeBlock(source.data(), out.data(), source.size(), capacity);
      if (n > capacity) std::abort();
      break;
    }
  }
  static int inputs = 0;
  if (++inputs % 256 == 0) {
    for (const std::string& name : platform::ListFiles(g_folder, "*.*")) {
      if (name != "rtu.dat") platform::DeleteFile(platform::JoinPath(g_folder, name));
    }
  }
  return 0;
}
