// Test fixture of the siren controller families: the link's test station
// with the families registered in the link's table, the logs' CSV folder in
// the station, and the system-log events the decoders log with their repeat
// flags (repeated notices are held back, so a repeat is an event without its
// e-mail notice).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "station/controllers/register_decoders.h"
#include "station/core/station_globals.h"
#include "station/core/system_log_record.h"
#include "station/link/link_test_station.h"
#include "station/link/status_family_table.h"
#include "station/logs/notice_services.h"
#include "station/link/read_back_tables.h"

namespace controllers_test {

// An event as the decoders log it: code, sub-code, repeat flag.
using Event = std::tuple<int, int, int>;

class ControllersStation : public link_test::LinkStation {
 protected:
  void SetUp() override {
    LinkStation::SetUp();
    RegisterControllerFamilies();
    base_->emailNoRepeat = 1;
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarmlog.dat"), ""));  // the log appends to an existing file
    savedLogFolder2_ = LogFolder;
    LogFolder = data_.path();
    TakeNoticeCalls();
  }
  void TearDown() override {
    ResetStatusFamilyDecoders();
    LogFolder = savedLogFolder2_;
    LinkStation::TearDown();
  }

  // The events logged since the last call, oldest first; their texts are
  // added to texts_. (The record keeps the sub-code of a few events only.)
  std::vector<Event> Events() {
    std::string bytes;
    platform::ReadWholeFile(data_.File("alarmlog.dat"), bytes);
    const NoticeCalls notices = TakeNoticeCalls();
    std::vector<Event> out;
    for (size_t at = seenLogBytes_; at + kSystemLogRecordSize <= bytes.size(); at += kSystemLogRecordSize) {
      SystemLogRecord rec;
      std::memcpy(&rec, bytes.data() + at, sizeof rec);
      bool notified = false;
      for (const SystemLogRecord& e : notices.eventEmails) {
        if (std::memcmp(e.sequence, rec.sequence, sizeof rec.sequence) == 0) notified = true;
      }
      out.emplace_back(rec.eventCode, rec.subCode, notified ? 0 : 1);
      texts_.push_back(platform::U16ToUtf8(platform::FieldTextU16(rec.text, 50)));
    }
    seenLogBytes_ = bytes.size();
    return out;
  }
  // The lines of a CSV log (UTF-16, header included), 0 when it does not exist.
  size_t CsvLines(const std::string& name) {
    std::string bytes;
    if (!platform::ReadWholeFile(data_.File(name), bytes)) return 0;
    size_t lines = 0;
    for (size_t i = 0; i + 3 < bytes.size(); i += 2) {
      if (bytes[i] == '\r' && bytes[i + 1] == 0 && bytes[i + 2] == '\n' && bytes[i + 3] == 0) ++lines;
    }
    return lines;
  }
  std::string Text(const char* field, size_t size) { return platform::FieldText(field, size); }
  // A frame from RTU source with the information field info.
  static DecodedLinkFrame Frame(uint32_t source, const std::vector<uint8_t>& info) {
    DecodedLinkFrame f;
    std::memset(&f, 0, sizeof f);
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03u", source % 1000);
    std::memcpy(f.address + 10, digits, 3);
    if (!info.empty()) std::memcpy(f.info, info.data(), std::min(info.size(), sizeof f.info));
    f.infoLength = static_cast<int32_t>(info.size());
    return f;
  }
  // The queue's head: an entry of kind awaiting the reply of RTU destination.
  void AwaitReply(uint8_t kind, uint32_t destination) {
    platform::CriticalSectionLock lock(QueueLock);
    OutgoingQueueEntry& e = OutgoingQueue.entries[0];
    std::memset(&e, 0, sizeof e);
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03u", destination % 1000);
    std::memcpy(e.address + 3, digits, 3);
    e.kind = kind;
    e.destination = destination;
    e.state = QueueEntryState::kAwaitingReply;
    OutgoingQueue.count = 1;
  }

  // A platform window registered as one of the read-back windows that copies
  // the bytes of the table it is sent (message 1027 with wParam `param`: 0, or
  // for a function table the RTU it is of) during the call.
  HWND OpenCopyingWindow(LinkWindow which, size_t bytes, WPARAM param = 0) {
    HWND h = platform::CreateWindowHandle([this, bytes, param](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == kReadBackMessage && w == param) copies_.emplace_back(reinterpret_cast<const char*>(l), bytes);
      return 0;
    });
    windows_.push_back(h);
    SetLinkWindowHandle(which, h);
    return h;
  }

  // The read-backs' rule, with a copying window open as window: the reply
  // that deliver decodes (from RTU 12) completes the queue head and is shown
  // only when the head awaits a request of kind to RTU 12. Under any other head
  // (none, a poll, another RTU's request, the other read request) nothing is
  // shown, the head stays and the drop is logged with the text logged. With
  // the window closed the awaited request still completes.
  void ExpectOnlyTheAwaitedRequestAnswered(uint8_t kind, LinkWindow window, const std::function<void()>& deliver,
                                           const char* logged) {
    const uint8_t other = kind == 5 ? 6 : 5;
    struct Case {
      uint8_t headKind;  // 0: an empty queue
      uint32_t headRtu;
      bool shown;
    } cases[] = {{kind, 12, true}, {0, 0, false}, {12, 12, false}, {kind, 13, false}, {other, 12, false}};
    for (const Case& c : cases) {
      copies_.clear();
      {
        platform::CriticalSectionLock lock(QueueLock);
        OutgoingQueue.count = 0;
      }
      if (c.headKind != 0) AwaitReply(c.headKind, c.headRtu);
      deliver();
      EXPECT_EQ(copies_.size(), c.shown ? 1u : 0u) << int(c.headKind) << " " << c.headRtu;
      EXPECT_EQ(Count(), c.headKind != 0 && !c.shown ? 1u : 0u) << int(c.headKind) << " " << c.headRtu;
    }
    EXPECT_NE(ErrorLog().find(logged), std::string::npos);
    SetLinkWindowHandle(window, nullptr);
    copies_.clear();
    AwaitReply(kind, 12);
    deliver();
    EXPECT_EQ(Count(), 0u);
    EXPECT_TRUE(copies_.empty());
  }

  std::vector<std::string> copies_;  // the tables the copying windows were sent
  size_t seenLogBytes_ = 0;
  std::vector<std::string> texts_;
  std::string savedLogFolder2_;
};

}  // namespace controllers_test
