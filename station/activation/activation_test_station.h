// Test fixture of the activation tests: the link's test station (a server
// station in a temporary data folder with a settings record, rtu.dat, the
// fake clock, a main window and the link tables in their start state), plus
// scripted operator answers, base.dat written from the settings record before
// each activation, the repeat record, the hot-key table and the user cleared.
#pragma once

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <ostream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/activation/activate_record.h"
#include "station/activation/recording_publishers_test_support.h"
#include "station/activation/side_output_services.h"
#include "station/activation/zones.h"
#include "station/audio/radio_audio.h"
#include "station/core/link_command.h"
#include "station/core/text_helpers.h"
#include "tests/support/link_command_recorder.h"
#include "station/core/main_window_controls.h"
#include "station/link/link_test_station.h"
#include "station/logs/io_board_test_table.h"
#include "station/logs/notice_services.h"
#include "tests/support/scripted_ui.h"

namespace activation_test {

// A queue entry as (kind, wire function, destination).
struct Frame {
  uint8_t kind;
  uint8_t function;
  uint32_t destination;
  bool operator==(const Frame&) const = default;
};
inline void PrintTo(const Frame& f, std::ostream* os) {
  *os << "{" << int(f.kind) << "," << int(f.function) << "," << f.destination << "}";
}

class ActivationStation : public link_test::LinkStation {
 protected:
  void SetUp() override {
    LinkStation::SetUp();
    apiPublishers_ = RecordingActivationPublishers();
    SetApiPublishers(&apiPublishers_);
    SetSignSenders(&RecordingSignSenders());
    SetPublicAddressOpener(&RecordingPublicAddressOpener);
    std::memset(&RepeatActivation, 0, sizeof RepeatActivation);
    std::memset(&CurrentUser, 0, sizeof CurrentUser);
    FreeHotKeyTable();
    TakeLinkCommandRequests();
    TakeNoticeCalls();
    // The hot-key relays are recorded (io_board_test_table.h).
    InstallTestIoBoard();
    // The main window as the activation sees it: its titles and the wait
    // cursor, each change with the wave files sent before it.
    shownWindow_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == WM_SETTEXT) titles_.emplace_back(reinterpret_cast<const char16_t*>(l));
      if (msg == kWaitCursorMessage) waitCursor_.push_back({w != 0, Calls("SendWaveFile").size()});
      return 0;
    });
    MainWindow = shownWindow_;
    // The wave files the activation hands to the audio sender, recorded
    // beside the fakes' calls as "SendWaveFile(<file name>,<route>)".
    SetWaveFileObserverForTest([](const char* path, uint32_t route) {
      RecordTestCall("SendWaveFile(" + std::string(FileNamePart(path != nullptr ? path : "")) + "," +
                        std::to_string(route) + ")");
    });
  }
  void TearDown() override {
    SetIoBoardServices(nullptr);
    SetWaveFileObserverForTest(nullptr);
    SetSignSenders(nullptr);
    SetPublicAddressOpener(nullptr);
    WaitForToneThreads();  // they read the settings record
    MainWindow = mainWindow_;
    platform::DestroyWindowHandle(shownWindow_);
    IsClientStation = 0;
    std::memset(&RepeatActivation, 0, sizeof RepeatActivation);
    std::memset(&CurrentUser, 0, sizeof CurrentUser);
    LinkStation::TearDown();
  }

  // base.dat from the settings record, as the activation re-reads it.
  void SaveSettings() {
    ASSERT_TRUE(platform::WriteFileAtomic(
        data_.File("base.dat"), std::string(reinterpret_cast<const char*>(base_.get()), sizeof(BaseRecord))));
  }
  uint32_t Activate(const ActivationRecord& rec, uint32_t flags = 0, HWND parent = nullptr) {
    SaveSettings();
    return ActivateRecord(parent, rec, flags);
  }

  // A named record with one destination and flags 0x01.
  static ActivationRecord Record(uint8_t function, uint32_t kind, uint32_t value,
                                 std::u16string_view name = u"Siren") {
    ActivationRecord rec{};
    rec.function = function;
    SetActivationName(rec, name);
    AddDestination(rec, kind, value);
    rec.flags = kActivationHasDestinations;
    return rec;
  }
  // mapping.dat: every actual RTU n shows as virtual n, except the pairs
  // (actual, virtual) given.
  void WriteSiteMapping(std::initializer_list<std::pair<uint32_t, uint32_t>> shown) {
    std::string mapping;
    for (uint32_t n = 1; n <= 512; ++n) {
      uint32_t v = n;
      for (const auto& [actual, virtualNumber] : shown) v = actual == n ? virtualNumber : v;
      char text[8];
      std::snprintf(text, sizeof text, "%03u", v);
      mapping.append(text, 3);
    }
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("mapping.dat"), mapping));
  }
  // The rtu.ini Name of RTU n.
  void SetRtuName(uint32_t n, const char16_t* name) {
    char16_t section[16];
    platform::FormatWTo(section, sizeof section, u"RTU %03u", n);
    ASSERT_TRUE(platform::WriteIniString(section, u"Name", name, data_.File("rtu.ini")));
  }
  void SetTiming(uint32_t code, uint32_t duration, uint32_t interval) {
    base_->functionTiming[code] = {duration, interval};
  }
  void SetUnitType(uint32_t n, const char* type) {
    EditRecord(n, [&](RtuRecord& r) {
      std::memset(r.unitType, 0, sizeof r.unitType);
      std::strcpy(r.unitType, type);
    });
    InvalidateRtuTypeCache();
  }
  // Questions the operator was asked, by caption or text.
  std::vector<std::u16string> Captions() {
    std::vector<std::u16string> out;
    for (const auto& q : ui_.Questions()) out.push_back(q.caption);
    return out;
  }
  // The entries of the queue.
  std::vector<Frame> Frames() {
    std::vector<Frame> out;
    for (uint32_t i = 0; i < Count(); ++i) out.push_back({Entry(i).kind, Entry(i).function, Entry(i).destination});
    return out;
  }

  struct CursorChange {
    bool busy;
    size_t wavesSent;
    bool operator==(const CursorChange&) const = default;
  };

  // The system-log texts written since the last call.
  std::vector<std::u16string> NewLogLines() {
    std::vector<std::u16string> lines;
    const int64_t size = platform::FileSize(data_.File("alarmlog.dat"));
    const int32_t count = size > 0 ? static_cast<int32_t>(size / sizeof(SystemLogRecord)) : 0;
    for (int32_t i = logLinesSeen_; i < count; ++i) {
      SystemLogRecord buffer{};
      SystemLogRecord* rec = &buffer;
      EXPECT_EQ(read_alarmlog(&rec, i), sizeof buffer);
      lines.push_back(platform::FieldTextU16(rec->text, std::size(rec->text)));
    }
    logLinesSeen_ = count;
    return lines;
  }

  testing_support::ScriptedUi ui_;
  int32_t logLinesSeen_ = 0;
  HWND shownWindow_ = nullptr;
  std::vector<std::u16string> titles_;
  std::vector<CursorChange> waitCursor_;
};

}  // namespace activation_test
