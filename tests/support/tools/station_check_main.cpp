// station_check: reads a station's data folder after a run (the station
// stopped) and prints what its files say, as JSON on standard output:
// whether every record file is whole and readable, the system log's events
// (polls sent, replies taken, activations, communication failures per RTU), the RTUs heard
// (units only: not the group addresses 300 to 316),
// those in communication failure, any record holding the status only a
// corrupted reply carries, and temporary files left behind. Exit 1 when a file
// is torn or unreadable.
//
//   station_check --appdata DIR --rtus N
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/rtu_record.h"
#include "station/core/system_log_record.h"
#include "station/link/command_log.h"

namespace {

constexpr uint8_t kEventCommFail = 12;
constexpr uint8_t kEventActivation = 16;
constexpr uint8_t kEventPoll = 32;
constexpr uint8_t kEventPollResponse = 37;  // a reply the station took
constexpr uint8_t kCorruptFirmware = 9;  // the simulator's mark of a corrupted reply

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out + "\"";
}

bool Digits(const char* text, const char* shape) {
  // shape: '9' a digit, other characters themselves, then a NUL.
  size_t i = 0;
  for (; shape[i] != 0; ++i) {
    if (shape[i] == '9' ? (text[i] < '0' || text[i] > '9') : text[i] != shape[i]) return false;
  }
  return text[i] == 0;
}

// A whole system-log record: its markers (sequence, date, time, acknowledgement
// fields) in their shapes, its texts terminated, its state known.
bool IntactLogRecord(const SystemLogRecord& r) {
  return Digits(r.sequence, "9999999") && Digits(r.date, "99/99/99") && Digits(r.time, "99:99:99") &&
         Digits(r.ackDate, "99/99/99") && Digits(r.ackTime, "99:99:99") && r.source[3] == 0 && r.text[49] == 0 &&
         r.state <= 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string appData;
  uint32_t rtus = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const std::string value = argv[i + 1];
    if (arg == "--appdata") appData = value;
    if (arg == "--rtus") std::from_chars(value.data(), value.data() + value.size(), rtus);
  }
  if (appData.empty() || rtus == 0 || rtus > kMaxRtus) {
    std::fprintf(stderr, "usage: station_check --appdata DIR --rtus N\n");
    return 2;
  }
  const std::string data = platform::JoinPath(appData, "Calvorn/Varnett/data");
  auto file = [&](const std::string& name) { return platform::JoinPath(data, name); };
  std::vector<std::string> problems;
  std::string image;

  if (!platform::ReadWholeFile(file("base.dat"), image)) problems.push_back("base.dat unreadable");
  else if (image.size() != sizeof(BaseRecord)) problems.push_back("base.dat holds " + std::to_string(image.size()) + " bytes");

  uint32_t heard = 0, failed = 0, corruptStored = 0;
  if (!platform::ReadWholeFile(file("rtu.dat"), image)) {
    problems.push_back("rtu.dat unreadable");
  } else if (image.size() % sizeof(RtuRecord) != 0 || image.size() < rtus * sizeof(RtuRecord)) {
    problems.push_back("rtu.dat holds " + std::to_string(image.size()) + " bytes");
  } else {
    for (uint32_t n = 0; n < rtus; ++n) {
      RtuRecord rec;
      std::memcpy(&rec, image.data() + n * sizeof(RtuRecord), sizeof rec);
      // Numbers 300 to 316 are the all-call and zone addresses: the station
      // stamps their records when it activates them, so they count as no unit.
      const bool group = n + 1 >= 300 && n + 1 <= 316;
      if (!group && rec.channelStates[0].changed.wYear != 0) ++heard;
      if (rec.commState == 1) ++failed;
      bool marked = true;
      for (uint8_t v : rec.firmwareVersion) marked = marked && v == kCorruptFirmware;
      if (marked) ++corruptStored;
    }
  }

  // The working log and the monthly archives: whole records, each intact.
  std::map<uint8_t, uint64_t> events;
  std::map<uint32_t, uint64_t> commFailures, pollResponses;
  uint32_t lastPollSequence = 0, lastPollRtu = 0;  // the newest poll sent, and its RTU
  uint64_t workingRecords = 0, archiveRecords = 0;
  // A station killed before its start-up created the working log has none yet.
  const bool workingLog = platform::FileExists(file("alarmlog.dat"));
  auto readLog = [&](const std::string& name, bool archive) {
    if (!platform::ReadWholeFile(file(name), image)) {
      if (!archive && workingLog) problems.push_back(name + " unreadable");
      return;
    }
    if (image.size() % kSystemLogRecordSize != 0) {
      problems.push_back(name + " holds " + std::to_string(image.size()) + " bytes");
    }
    for (size_t at = 0; at + kSystemLogRecordSize <= image.size(); at += kSystemLogRecordSize) {
      SystemLogRecord r;
      std::memcpy(&r, image.data() + at, sizeof r);
      if (!IntactLogRecord(r)) {
        problems.push_back(name + ": record " + std::to_string(at / kSystemLogRecordSize) + " is not intact");
        return;
      }
      if (!archive) {
        ++workingRecords;
        continue;
      }
      ++archiveRecords;
      ++events[r.eventCode];
      uint32_t n = 0;
      const std::string source = platform::FieldText(r.source, sizeof r.source);
      std::from_chars(source.data(), source.data() + source.size(), n);
      if (r.eventCode == kEventCommFail) ++commFailures[n];
      if (r.eventCode == kEventPollResponse) ++pollResponses[n];
      uint32_t sequence = 0;
      std::from_chars(r.sequence, r.sequence + 7, sequence);
      if (r.eventCode == kEventPoll && sequence >= lastPollSequence) {
        lastPollSequence = sequence;
        lastPollRtu = n;
      }
    }
  };
  readLog("alarmlog.dat", false);
  for (const std::string& name : platform::ListFiles(data, "AlarmLog??_??.DAT")) readLog(name, true);

  for (const char* name : {"varnett.ini", "rtu.ini"}) {
    if (!platform::ReadWholeFile(file(name), image)) {
      problems.push_back(std::string(name) + " unreadable");
      continue;
    }
    // Every line of the ini files is a section, a key=value pair, a comment or empty.
    std::string text;
    if (image.size() >= 2 && static_cast<uint8_t>(image[0]) == 0xFF && static_cast<uint8_t>(image[1]) == 0xFE) {
      if (image.size() % 2 != 0) problems.push_back(std::string(name) + ": UTF-16 text of odd length");
      for (size_t i = 2; i + 1 < image.size(); i += 2) text += image[i + 1] == 0 ? image[i] : '?';
    } else {
      text = image;
    }
    size_t lineNo = 0;
    for (size_t from = 0; from < text.size();) {
      size_t end = text.find('\n', from);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(from, end - from);
      from = end + 1;
      ++lineNo;
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (line.empty() || line[0] == ';' || (line[0] == '[' && line.back() == ']') || line.find('=') != std::string::npos) continue;
      problems.push_back(std::string(name) + ": line " + std::to_string(lineNo) + " does not parse");
      break;
    }
  }

  if (platform::ReadWholeFile(file("lastactivation.dat"), image) && image.size() != kLastActivationFileSize) {
    problems.push_back("lastactivation.dat holds " + std::to_string(image.size()) + " bytes");
  }

  const std::vector<std::string> temps = platform::ListFiles(data, "*.tmp");

  std::string out = "{\n  \"problems\": [";
  for (size_t i = 0; i < problems.size(); ++i) out += (i ? ", " : "") + Quote(problems[i]);
  out += "],\n  \"temp_files\": [";
  for (size_t i = 0; i < temps.size(); ++i) out += (i ? ", " : "") + Quote(temps[i]);
  out += std::string("],\n  \"alarmlog_present\": ") + (workingLog ? "true" : "false");
  out += ",\n  \"alarmlog_records\": " + std::to_string(workingRecords);
  out += ",\n  \"archive_records\": " + std::to_string(archiveRecords);
  out += ",\n  \"polls_sent\": " + std::to_string(events[kEventPoll]);
  out += ",\n  \"poll_responses\": " + std::to_string(events[kEventPollResponse]);
  out += ",\n  \"activations_sent\": " + std::to_string(events[kEventActivation]);
  out += ",\n  \"comm_failure_events\": " + std::to_string(events[kEventCommFail]);
  out += ",\n  \"rtus_heard\": " + std::to_string(heard);
  out += ",\n  \"rtus_in_comm_failure\": " + std::to_string(failed);
  out += ",\n  \"records_with_corrupt_status\": " + std::to_string(corruptStored);
  out += ",\n  \"last_poll_rtu\": " + std::to_string(lastPollRtu);
  auto perRtu = [&](const char* name, const std::map<uint32_t, uint64_t>& counts) {
    out += std::string(",\n  \"") + name + "\": {";
    bool first = true;
    for (const auto& [n, count] : counts) {
      out += (first ? "" : ", ") + Quote(std::to_string(n)) + ": " + std::to_string(count);
      first = false;
    }
    out += "}";
  };
  perRtu("comm_failures", commFailures);
  perRtu("poll_responses_per_rtu", pollResponses);
  out += "\n}\n";
  std::fputs(out.c_str(), stdout);
  return problems.empty() ? 0 : 1;
}
