// Test fixture of the programming uploads over the link: the link's station
// (queue, channels, fake clock) with rtu.ini, tone files, units of each
// family, their function programs, the expected images, a scripted operator
// and a recorded event sound.
#pragma once

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "station/link/link_test_station.h"
#include "station/rtuconfig/rtu_programming.h"
#include "station/rtuconfig/tone_table.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/tone_file_text.h"

// Program runs an upload, Pieces reads what it queued, Reassembled joins the pieces into an image,
// and SourcesOf gathers what the expected image is built from.
class ProgrammingLinkStation : public link_test::LinkStation {
 protected:
  using Bytes = std::vector<uint8_t>;

  void SetUp() override {
    LinkStation::SetUp();
    // The file starts as a bare UTF-16 byte order mark, so a unit has no keys until Functions
    // writes some.
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("rtu.ini"), "\xFF\xFE"));
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarmlog.dat"), ""));
    // The player is a lambda without captures, so names go to a static list, which outlives a
    // single test and must be emptied here.
    sounds_.clear();
    SetProgramSoundPlayer([](const char* name) {
      sounds_.push_back(name);
      return 1;
    });
  }
  void TearDown() override {
    // Both hooks are set outside the fixture object, so they are cleared here to keep them from
    // reaching the next test.
    SetProgramSoundPlayer(nullptr);
    SetProgramBufferRefusal(nullptr);
    LinkStation::TearDown();
  }
  void PutToneFile(const char* name, size_t sections = 7) {
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File(name), testing_support::NumberedToneFile(sections)));
  }
  // A tone file of blanks: every field empty.
  void PutBlankToneFile(const char* name, size_t sections) {
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File(name), std::string(sections * kToneSectionBytes, ' ')));
  }
  void Unit(uint32_t n, const char* type, uint8_t multipleBlock = 0) {
    EditRecord(n, [&](RtuRecord& r) {
      platform::CopyToField(r.unitType, sizeof r.unitType, type);
      std::strcpy(r.toneFileName, "tones.cvnc");
      r.programmingState = multipleBlock;
      r.decodeFormat = 3;
      r.receiverModule = 3;
    });
  }
  void Functions(uint32_t n, uint32_t count, uint32_t slots = 1) {
    platform::IniEdit edit;
    const std::u16string section = platform::FormatW(u"RTU %03u", n);
    for (uint32_t f = 1; f <= count; ++f) {
      for (uint32_t s = 1; s <= slots; ++s) {
        // Opcodes run from 1 to 8 and differ between neighbours, so a swap shows: in slot 1,
        // function 1 gives 1 + 4 % 8 = 5 and function 2 gives 1 + 7 % 8 = 8.
        edit.Set(section, platform::FormatW(u"Code%02d_Opcode%02d", f, s), platform::FormatW(u"%u", 1 + (f * 3 + s) % 8));
      }
    }
    ASSERT_TRUE(platform::WriteIniEdit(edit, data_.File("rtu.ini")));
  }
  // The queued programming pieces: (message number, data).
  std::vector<std::pair<uint32_t, Bytes>> Pieces() {
    std::vector<std::pair<uint32_t, Bytes>> out;
    for (uint32_t i = 0; i < Count(); ++i) {
      const Bytes info = Info(i);
      if (info.size() < 2 || info[0] != 1) continue;
      // With single_ set, a 'Z' message is one unnumbered piece and is listed under 65535.
      // Otherwise bytes 2 and 3 are the number, low byte first, and the data starts at byte 4.
      if (info[1] == 'Z' && info.size() >= 2 && single_) {
        out.push_back({65535, Bytes(info.begin() + 2, info.end())});
      } else {
        out.push_back({static_cast<uint32_t>(info[2] | (info[3] << 8)), Bytes(info.begin() + 4, info.end())});
      }
    }
    return out;
  }
  // The image the numbered pieces carry, each expanded at its number.
  static Bytes Reassembled(const std::vector<std::pair<uint32_t, Bytes>>& pieces) {
    Bytes image;
    for (const auto& [number, data] : pieces) {
      // Numbers from 65534 up are not offsets and add nothing to the image. Any other number must
      // equal the count of bytes expanded so far, which catches a lost, repeated or reordered
      // piece.
      if (number >= 65534) continue;
      EXPECT_EQ(number, image.size());
      bool ok = true;
      const Bytes raw = testing_support::SimExpandRuns(data, &ok);
      EXPECT_TRUE(ok);
      image.insert(image.end(), raw.begin(), raw.end());
    }
    return image;
  }
  std::unique_ptr<ProgramSources> SourcesOf(uint32_t n) {
    RtuRecord rec = Record(n);
    // Set on this local copy only; the stored record keeps its state.
    if (platform::FieldText(rec.unitType, 20) == "YDNT-B") rec.programmingState = 1;
    auto s = GatherProgramSources(n - 1, rec);
    const ProgramUpload kind = ChooseProgramUpload(platform::FieldText(rec.unitType, 20));
    LoadProgramToneFile(kind == ProgramUpload::kIpUnit          ? ImageFamily::kIpUnit
                        : kind == ProgramUpload::kSlotController ? ImageFamily::kSlotController
                                                                 : ImageFamily::kCodeTable,
                        *s);
    return s;
  }
  int32_t Program(uint32_t n, HWND owner = nullptr) {
    SelectedRtu = n - 1;
    const int32_t result = ProgramRtu(owner);
    // SelectedRtu counts from 0, and the upload must leave the selection as it was.
    EXPECT_EQ(SelectedRtu, n - 1);
    return result;
  }
  HWND Window() {
    // Opened on first use and kept, so later calls return the same window.
    if (window_ == nullptr) OpenWindow(LinkWindow::kSendMessage, nullptr), window_ = windows_.back();
    return window_;
  }

  static inline std::vector<std::string> sounds_;
  testing_support::ScriptedUi ui_;
  bool single_ = false;
  HWND window_ = nullptr;
};
