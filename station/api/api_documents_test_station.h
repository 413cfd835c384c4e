// Test fixture of the remote API's builders: a temporary station (data, logs
// and error-log folders) with rtu.dat and rtu1.dat of a few RTUs, the
// built-in UI texts, a zeroed settings record, a fake clock, and helpers that
// run a builder into a document buffer and check its JSON.
#pragma once

#include <gtest/gtest.h>

#include <json-parser/json.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "station/api/api_document.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/record_files.h"
#include "station/core/rtu_map_state.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/system_log_record.h"
#include "station/core/ui_strings.h"
#include "station/link/command_log.h"
#include "station/core/rtu_ini.h"
#include "tests/support/call_recorder.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_push_transports.h"
#include "tests/support/strict_json.h"
#include "tests/support/temp_folder.h"

// SetUp points process-wide state (folders, clock, settings pointer, RTU count) at values and
// members of this fixture, and TearDown lets go of them while those members still exist. A derived
// fixture that overrides either method has to call this one, and no thread may still use a builder
// once TearDown begins.
class ApiStationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::InstallClock(&clock_);
    clock_.SetLocalOffset(0);
    // With a zero offset local time and UTC coincide, so both read 12:30:45 on 15 March 2026.
    clock_.SetLocal(2026, 3, 15, 12, 30, 45);
    LoadDefaultStrings();
    data_ = platform::JoinPath(station_.path(), "data");
    logs_ = platform::JoinPath(station_.path(), "logs");
    errors_ = platform::JoinPath(station_.path(), "errors");
    platform::CreateFolder(data_);
    platform::CreateFolder(logs_);
    platform::CreateFolder(errors_);
    DataFolder = data_;
    LogFolder = logs_;
    SetErrorLogFolder(errors_);
    IsClientStation = 0;
    settings_ = std::make_unique<BaseRecord>();
    std::memset(settings_.get(), 0, sizeof(BaseRecord));
    // Size 4 holds the three digits and a terminator.
    platform::CopyToField(settings_->ownStationNumberText, 4, "901");
    // The global only borrows the record; settings_ keeps ownership.
    ActiveSettings = settings_.get();
    ClearLastActivationImage();
    ClearRtuMapStates();
    // The push transports record what the publishers hand them, until a
    // test starts the real REST client over them.
    SetCallRecording(true);
    testing_support::InstallRecordingPushTransports();
    // Starts the system log with no records, so SystemLogTexts returns just what the test itself
    // caused. File needs data_, which is set above.
    platform::CreateEmptyFileIfMissing(File("alarmlog.dat"));
    MakeRtus(8);
  }
  void TearDown() override {
    testing_support::InstallRecordingPushTransports(false);
    SetCallRecording(false);
    // Cleared before settings_ frees the record, since members are destroyed only after TearDown.
    ActiveSettings = nullptr;
    DataFolder.clear();
    LogFolder.clear();
    SetErrorLogFolder("");
    RtuCount = 0;
    ClearLastActivationImage();
    ClearRtuMapStates();
    // clock_ is a member, so the installed pointer must be dropped before the fixture goes away.
    platform::InstallClock(nullptr);
  }

  std::string File(std::string_view name) const { return platform::JoinPath(data_, std::string(name)); }

  // rtu.dat and rtu1.dat of count zeroed records numbered 1..count.
  void MakeRtus(uint32_t count) {
    RtuCount = count;
    // Every byte not written below stays zero, so both files hold count full records whose other
    // fields are empty.
    std::string zeros(static_cast<size_t>(kRtuRecordSize) * count, '\0');
    for (uint32_t i = 0; i < count; ++i) {
      char number[16];
      // The remainder keeps the text at three digits: record 12 gets "012", and record 1000 would
      // get "000".
      std::snprintf(number, sizeof number, "%03u", (i + 1) % 1000);
      // Copies the digits without their terminator to the start of record i; the zero fill
      // supplies the byte after them.
      std::memcpy(&zeros[i * kRtuRecordSize], number, 3);
    }
    ASSERT_TRUE(platform::WriteFileAtomic(File("rtu.dat"), zeros));
    ASSERT_TRUE(platform::WriteFileAtomic(File("rtu1.dat"), zeros));
  }
  // RTU numbers start at 1 and file records at 0, so number 0 must not be passed. A failed read is
  // reported but does not stop the test. The result is taken through p, which stays right even if
  // the reader repoints it.
  static RtuRecord Read(uint32_t number, bool second = false) {
    RtuRecord rec{};
    RtuRecord* p = &rec;
    EXPECT_EQ(second ? read_rtu1(&p, number - 1) : read_rtu(&p, number - 1), kRtuRecordSize);
    return *p;
  }
  // Reads the record, lets edit change it by reference and writes the whole record back, so fields
  // that edit leaves alone keep their values. A failed assertion leaves only this helper, and the
  // calling test goes on.
  template <typename Edit>
  static void EditRtu(uint32_t number, Edit&& edit) {
    RtuRecord rec = Read(number);
    edit(rec);
    RtuRecord* p = &rec;
    ASSERT_EQ(write_rtu(&p, number - 1), kRtuRecordSize);
  }
  static void SetType(uint32_t number, const char* type) {
    EditRtu(number, [&](RtuRecord& r) { platform::CopyToField(r.unitType, sizeof r.unitType, type); });
  }
  static void SetMode(uint32_t number, const char16_t* value) {
    std::u16string v(value);
    // Pads the value with zeros, or cuts it, to exactly 16 units, so the call below always gets a
    // buffer of 32 bytes.
    v.resize(16);
    AccessRtuConfigIni(1, number, u"CommunicationMode", v.data(), static_cast<uint32_t>(v.size() * 2));
  }
  // mapping.dat with actual site a showing virtual number virtuals[a - 1].
  void MakeMapping(const std::vector<uint32_t>& virtuals) {
    // 512 sites of three digits each make 1536 bytes, with no separators.
    std::string bytes(1536, '\0');
    for (uint32_t a = 0; a < 512; ++a) {
      char three[8];
      // Sites beyond the vector map to themselves: MakeMapping({5}) stores "005" for site 1 and
      // "002" for site 2. Virtual numbers should stay within 999, as only the first three
      // characters are copied.
      std::snprintf(three, sizeof three, "%03u", a < virtuals.size() ? virtuals[a] : a + 1);
      std::memcpy(&bytes[3 * a], three, 3);
    }
    ASSERT_TRUE(platform::WriteFileAtomic(File("mapping.dat"), bytes));
  }

  // A document buffer; Text() is the finished text as UTF-8.
  struct Doc {
    // ApiDocument takes its capacity in bytes, hence the doubling: the default of 1,048,576 units
    // is 2,097,152 bytes.
    explicit Doc(size_t units = 1 << 20) : buf(units, u'\0'), doc(buf.data(), units * 2) {}
    std::string Text() const { return platform::U16ToUtf8(doc.view()); }
    // Must stay declared before doc, because members are initialised in declaration order and doc
    // receives this buffer's pointer.
    std::vector<char16_t> buf;
    ApiDocument doc;
  };

  // Strict RFC 8259 and json-parser both accept the text; the parsed value.
  struct Parsed {
    // Owned by this object and freed once in the destructor, so pass a Parsed by reference, as
    // Parse does. Values looked up in it are valid only during its lifetime.
    json_value* v = nullptr;
    ~Parsed() {
      if (v != nullptr) json_value_free(v);
    }
    const json_value* operator[](const char* key) const { return Member(v, key); }
  };
  // Returns null for a null or non-object parent, so lookups can be nested without checks in
  // between. The name must match exactly, and the first of several equal names wins.
  static const json_value* Member(const json_value* obj, const char* key) {
    if (obj == nullptr || obj->type != json_object) return nullptr;
    for (unsigned i = 0; i < obj->u.object.length; ++i) {
      if (std::strcmp(obj->u.object.values[i].name, key) == 0) return obj->u.object.values[i].value;
    }
    return nullptr;
  }
  static std::string Str(const json_value* v) {
    // The marker keeps a missing or non-string member distinct from an empty string.
    return v != nullptr && v->type == json_string ? std::string(v->u.string.ptr, v->u.string.length) : "<none>";
  }
  static void Parse(const std::string& text, Parsed& out) {
    ASSERT_TRUE(testing_support::StrictJson::Check(text)) << text;
    out.v = json_parse(text.c_str(), text.size());
    ASSERT_NE(out.v, nullptr) << text;
  }

  std::string ErrorLog() const {
    std::string all;
    for (const std::string& name : platform::ListFiles(errors_, "*")) {
      std::string bytes;
      platform::ReadWholeFile(platform::JoinPath(errors_, name), bytes);
      all += bytes;
    }
    return all;
  }
  // The texts of the system log's records, in order.
  std::vector<std::u16string> SystemLogTexts() const {
    std::string bytes;
    platform::ReadWholeFile(File("alarmlog.dat"), bytes);
    std::vector<std::u16string> texts;
    // Steps through whole records only; a shorter remainder at the end of the file is ignored.
    for (size_t at = 0; at + sizeof(SystemLogRecord) <= bytes.size(); at += sizeof(SystemLogRecord)) {
      SystemLogRecord rec;
      std::memcpy(&rec, bytes.data() + at, sizeof rec);
      texts.push_back(platform::FieldTextU16(rec.text, std::size(rec.text)));
    }
    return texts;
  }

  testing_support::FakeClock clock_;
  testing_support::TempFolder station_;
  std::string data_, logs_, errors_;
  std::unique_ptr<BaseRecord> settings_;
};
