/*
 * Exercises the record functions first as a server station, on real files in a data folder, and
 * then as a client station, where they hand out mirror records and give link commands instead.
 * Many of these functions take the address of the caller's record pointer, so the tests check the
 * bytes and also where the pointer ends up: unchanged on a server, moved into the mirror on a
 * client. Records are filled with one repeated byte, which tells the data of one write from that
 * of another. File contents, change words and recorded link commands then show what else a call
 * did or left alone.
 */
#include "station/core/record_files.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "station/core/error_log.h"
#include "station/core/test_station.h"
#include "tests/support/fake_clock.h"
#include "tests/support/link_command_recorder.h"

namespace {

std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// Makes a record with every byte equal to value, so a single byte already tells whose data it is.
// It lives on the heap because a BaseRecord takes about 2.4 MB.
template <typename Record>
std::unique_ptr<Record> Filled(uint8_t value) {
  auto rec = std::make_unique<Record>();
  std::memset(rec.get(), value, sizeof(Record));
  return rec;
}

class RecordFilesTest : public StationTest {};

// ---- base.dat ----

TEST_F(RecordFilesTest, BaseRoundTripKeepsTailAndMarksEveryClientSlot) {
  // Ten bytes past the record make the file longer than a record, which sends write_base down the
  // path that reads the old tail and puts it back behind the new record.
  const std::string tail = "tail-bytes";
  MakeFile("base.dat", std::string(kBaseRecordSize, '\0') + tail);
  // A bit set beforehand in one slot shows that the mark is added to the word and not stored over
  // it: 0x0008 becomes 0x0009.
  ClientChangeWord[3].store(kChangedZones);

  auto rec = Filled<BaseRecord>(0x5A);
  BaseRecord* p = rec.get();
  EXPECT_EQ(write_base(&p), kBaseRecordSize);
  // A server station leaves the caller's pointer alone; only a client station moves it to the
  // mirror.
  EXPECT_EQ(p, rec.get());

  const std::string file = Contents("base.dat");
  EXPECT_EQ(file, Bytes(rec.get(), kBaseRecordSize) + tail);
  for (uint32_t slot = 0; slot < kClientSlots; ++slot) {
    EXPECT_TRUE(ClientChangeWord[slot].load() & kChangedBase) << slot;
  }
  EXPECT_EQ(ClientChangeWord[3].load(), kChangedZones | kChangedBase);

  auto back = Filled<BaseRecord>(0);
  BaseRecord* q = back.get();
  EXPECT_EQ(read_base(&q), kBaseRecordSize);
  EXPECT_EQ(std::memcmp(back.get(), rec.get(), kBaseRecordSize), 0);
}

TEST_F(RecordFilesTest, WriteBaseWithoutFileFailsAndMarksNothing) {
  auto rec = Filled<BaseRecord>(1);
  BaseRecord* p = rec.get();
  EXPECT_EQ(write_base(&p), 0u);
  EXPECT_FALSE(platform::FileExists(Path("base.dat")));
  // The change bits are set only after base.dat has been replaced, so a refused write leaves the
  // words at 0.
  for (auto& word : ClientChangeWord) EXPECT_EQ(word.load(), 0);
}

// One field written: base.dat gets the bytes write_base gives for the changed
// record (its tail kept), and the record in use changes in that field alone;
// without base.dat nothing changes.
TEST_F(RecordFilesTest, FieldWriteStoresWhatWriteBaseStoresAndChangesTheFieldInUse) {
  auto inUse = Filled<BaseRecord>(0x21);
  ActiveSettings = inUse.get();
  const uint16_t code = 0x1234;
  auto expected = Filled<BaseRecord>(0x21);
  expected->securityCode = code;

  // The record in use is changed last, after the store. With no base.dat the store fails first, so
  // the old code must still be there.
  EXPECT_FALSE(write_base_field(offsetof(BaseRecord, securityCode), &code, sizeof code));
  EXPECT_FALSE(platform::FileExists(Path("base.dat")));
  EXPECT_NE(inUse->securityCode, code);
  // One byte is left at this offset and the code has two, so the range check refuses the write
  // before any copy is made.
  EXPECT_FALSE(write_base_field(kBaseRecordSize - 1, &code, sizeof code));  // past the record

  MakeFile("base.dat", std::string(kBaseRecordSize, '\0') + "tail");
  ASSERT_TRUE(write_base_field(offsetof(BaseRecord, securityCode), &code, sizeof code));
  const std::string stored = Contents("base.dat");
  // The whole record is compared, so a change outside the two bytes of the field would show as
  // well.
  EXPECT_EQ(std::memcmp(inUse.get(), expected.get(), kBaseRecordSize), 0);
  EXPECT_TRUE(ClientChangeWord[0].load() & kChangedBase);
  // This second write replaces base.dat, which is why the first result was saved in stored. Equal
  // contents mean that the field writer and write_base treat the secrets and the tail alike.
  BaseRecord* p = expected.get();
  ASSERT_EQ(write_base(&p), kBaseRecordSize);
  EXPECT_EQ(stored, Contents("base.dat"));
  EXPECT_EQ(stored.substr(kBaseRecordSize), "tail");
}

TEST_F(RecordFilesTest, ShortBaseReadReturnsCountAndKeepsTheRestOfTheBuffer) {
  MakeFile("Base.DAT", std::string(100, '\x11'));  // data-file names are found without regard to case
  auto rec = Filled<BaseRecord>(0x77);
  BaseRecord* p = rec.get();
  // A count below the record size also keeps the record out of the copy held in memory, so a short
  // file is read from disk each time.
  EXPECT_EQ(read_base(&p), 100u);
  const auto* bytes = reinterpret_cast<const uint8_t*>(rec.get());
  // Offsets 99 and 100 are the two sides of the cut: the last byte read, and the first that keeps
  // its old fill.
  EXPECT_EQ(bytes[99], 0x11);
  EXPECT_EQ(bytes[100], 0x77);
  EXPECT_EQ(bytes[kBaseRecordSize - 1], 0x77);
}

TEST_F(RecordFilesTest, ReadBaseWithoutFileGivesZero) {
  auto rec = Filled<BaseRecord>(0);
  BaseRecord* p = rec.get();
  EXPECT_EQ(read_base(&p), 0u);
}

// base.dat read again after each kind of change: the record served from
// memory is the file's as it is now, also when the change kept the size and
// came within the same second (in place), or a new file of the same size was
// renamed over it with the old modification time put back.
TEST_F(RecordFilesTest, BaseReadSeesEveryChangeOfTheFile) {
  auto back = Filled<BaseRecord>(0);
  BaseRecord* p = back.get();
  // The buffer is overwritten with 0xEE before each read; otherwise bytes left by the read before
  // it could pass for a correct result.
  const auto readsAs = [&](uint8_t value) {
    std::memset(back.get(), 0xEE, kBaseRecordSize);
    return read_base(&p) == kBaseRecordSize &&
           std::memcmp(back.get(), std::string(kBaseRecordSize, static_cast<char>(value)).data(), kBaseRecordSize) == 0;
  };
  const std::string path = Path("base.dat");
  // A time ten seconds back counts as settled, so read_base may keep what it reads. A file written
  // just now is read but not kept.
  const int64_t past = static_cast<int64_t>(std::time(nullptr)) - 10;
  int64_t earlier = 0;  // each settled version of the file gets a time of its own
  // The first call sets past - 1 and the second past - 2, so two settled versions never share a
  // modification time.
  const auto settle = [&] { ASSERT_TRUE(platform::SetFileModifiedTime(path, past - ++earlier)); };
  // Changes one byte inside the existing file, which keeps its size and its inode.
  const auto inPlace = [&](uint8_t value, size_t at) {
    const std::string bytes(1, static_cast<char>(value));
    ASSERT_EQ(platform::WriteAtExisting(path, static_cast<int64_t>(at), bytes.data(), 1), 1);
  };

  MakeFile("base.dat", std::string(kBaseRecordSize, '\x01'));
  EXPECT_TRUE(readsAs(0x01));  // just written: read, not kept
  std::string all(kBaseRecordSize, '\x02');
  ASSERT_EQ(platform::WriteAtExisting(path, 0, all.data(), all.size()), static_cast<int64_t>(all.size()));
  EXPECT_TRUE(readsAs(0x02));
  settle();
  EXPECT_TRUE(readsAs(0x02));  // settled: kept
  EXPECT_TRUE(readsAs(0x02));  // served
  all.assign(kBaseRecordSize, '\x03');
  // The held record still carries the stamp with time past - 1. This write gives the file a new
  // time, so the next read must go to the file.
  ASSERT_EQ(platform::WriteAtExisting(path, 0, all.data(), all.size()), static_cast<int64_t>(all.size()));
  EXPECT_TRUE(readsAs(0x03));  // changed in place, same size
  settle();
  EXPECT_TRUE(readsAs(0x03));
  MakeFile("base.dat", std::string(kBaseRecordSize, '\x04'));
  // earlier is 2 here, so the new file gets exactly the time with which the 0x03 record was kept.
  ASSERT_TRUE(platform::SetFileModifiedTime(path, past - earlier));  // the old time: only the inode tells it
  EXPECT_TRUE(readsAs(0x04));
  EXPECT_TRUE(readsAs(0x04));
  inPlace(0x05, 0);
  std::memset(back.get(), 0, kBaseRecordSize);
  // The 0x04 record is held by now, so 0x05 at offset 0 with 0x04 behind it can only come from a
  // fresh read.
  ASSERT_EQ(read_base(&p), kBaseRecordSize);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(back.get())[0], 0x05);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(back.get())[1], 0x04);
  // Neither the cut nor the deletion clears the held record. It is not served because the file's
  // stamp no longer matches or can no longer be taken.
  ASSERT_TRUE(platform::CutFile(path, 100));
  EXPECT_EQ(read_base(&p), 100u);  // cut: a short read
  ASSERT_TRUE(platform::DeleteFile(path));
  EXPECT_EQ(read_base(&p), 0u);
}

// ---- rtu.dat and rtu1.dat ----

TEST_F(RecordFilesTest, RtuWriteChangesExactlyItsRecordAndReadsBack) {
  const std::string original(3 * kRtuRecordSize, '\x01');
  MakeFile("rtu.dat", original);
  auto rec = Filled<RtuRecord>(0xC3);
  RtuRecord* p = rec.get();
  // Index 1 is the middle one of three records, so a write that starts too early or runs too far
  // would damage a neighbour and show in the comparison of the whole file.
  EXPECT_EQ(write_rtu(&p, 1), kRtuRecordSize);

  std::string expected = original;
  std::memcpy(expected.data() + kRtuRecordSize, rec.get(), kRtuRecordSize);
  EXPECT_EQ(Contents("rtu.dat"), expected);

  auto back = Filled<RtuRecord>(0);
  RtuRecord* q = back.get();
  EXPECT_EQ(read_rtu(&q, 1), kRtuRecordSize);
  EXPECT_EQ(std::memcmp(back.get(), rec.get(), kRtuRecordSize), 0);
  EXPECT_FALSE(platform::FileExists(Path("rtu1.dat")));  // rtu.dat writes never touch the second set
}

TEST_F(RecordFilesTest, RtuWriteBeyondTheEndExtendsTheFile) {
  MakeFile("rtu1.dat", std::string(kRtuRecordSize, '\0'));
  auto rec = Filled<RtuRecord>(0x42);
  RtuRecord* p = rec.get();
  // Index 2 starts one whole record beyond the end of a file with one record. The write leaves a
  // gap where record 1 would be, and the file comes out three records long.
  EXPECT_EQ(write_rtu1(&p, 2), kRtuRecordSize);
  EXPECT_EQ(platform::FileSize(Path("rtu1.dat")), 3 * static_cast<int64_t>(kRtuRecordSize));
  auto back = Filled<RtuRecord>(0);
  RtuRecord* q = back.get();
  EXPECT_EQ(read_rtu1(&q, 2), kRtuRecordSize);
  EXPECT_EQ(std::memcmp(back.get(), rec.get(), kRtuRecordSize), 0);
}

TEST_F(RecordFilesTest, RtuReadAtOrPastTheEndGivesZeroAndLeavesTheBuffer) {
  MakeFile("rtu.dat", std::string(2 * kRtuRecordSize, '\x09'));
  auto rec = Filled<RtuRecord>(0x66);
  RtuRecord* p = rec.get();
  // Index 2 lies exactly at the end of the file and 3 one record beyond it. For 0xFFFFFFFF the
  // offset is computed in 64 bits, so it stays a large positive position and does not wrap.
  for (uint32_t index : {2u, 3u, 0xFFFFFFFFu}) {
    EXPECT_EQ(read_rtu(&p, index), 0u) << index;
    EXPECT_EQ(p, rec.get());
  }
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(rec.get())[0], 0x66);
}

TEST_F(RecordFilesTest, MissingRtuFileIsLoggedAndNeverCreated) {
  testing_support::TempFolder logs;
  SetErrorLogFolder(logs.path());
  auto rec = Filled<RtuRecord>(0x66);
  RtuRecord* p = rec.get();
  EXPECT_EQ(read_rtu(&p, 0), 0u);
  EXPECT_EQ(write_rtu(&p, 0), 0u);
  EXPECT_FALSE(platform::FileExists(Path("rtu.dat")));
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(rec.get())[0], 0x66);

  std::string log;
  const auto files = platform::ListFiles(logs.path(), "VarnettLog*.log");
  ASSERT_EQ(files.size(), 1u);
  platform::ReadWholeFile(logs.File(files[0]), log);
  size_t count = 0;
  for (size_t at = log.find("File error"); at != std::string::npos; at = log.find("File error", at + 1)) ++count;
  // One line comes from the failed read and one from the failed write.
  EXPECT_EQ(count, 2u);
  // Points the error log away from the temporary folder before logs goes out of scope.
  SetErrorLogFolder("");
}

// Records read together give what read_rtu gives one by one from the first:
// the same whole records, the same count, the same error log.
TEST_F(RecordFilesTest, RtuRecordsReadTogetherGiveWhatReadRtuGivesOneByOne) {
  struct Case {
    int64_t fileBytes;  // -1: no rtu.dat
    uint32_t first, count;
  };
  // The cases cover a missing file, an empty one, one that ends exactly at the first record asked
  // for, and one a byte short of a record. With three records and 100 bytes, first 2 and count 3
  // give one whole record; the 100 bytes do not count.
  for (const Case& c : {Case{-1, 0, 8}, Case{-1, 3, 1}, Case{0, 0, 4}, Case{3 * kRtuRecordSize, 0, 5},
                        Case{3 * kRtuRecordSize + 100, 0, 5}, Case{3 * kRtuRecordSize + 100, 2, 3},
                        Case{5 * kRtuRecordSize, 1, 3}, Case{2 * kRtuRecordSize, 2, 1}, Case{kRtuRecordSize - 1, 0, 2},
                        Case{17 * kRtuRecordSize, 0, 17}}) {
    const std::string what = std::to_string(c.fileBytes) + " bytes, " + std::to_string(c.first) + "+" +
                             std::to_string(c.count);
    platform::DeleteFile(Path("rtu.dat"));
    if (c.fileBytes >= 0) {
      std::string bytes(static_cast<size_t>(c.fileBytes), '\0');
      // i * 7 repeats every 256 bytes, so the record number is added to tell neighbouring records
      // apart where the record size is a multiple of that.
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / kRtuRecordSize);
      MakeFile("rtu.dat", bytes);
    }
    // Keeps what follows the first "] " of each line, since the two runs log at different moments
    // and their times must not count as a difference.
    const auto logged = [](const testing_support::TempFolder& folder) {  // the lines without their times
      std::string log, lines;
      for (const std::string& name : platform::ListFiles(folder.path(), "*.log")) {
        platform::ReadWholeFile(folder.File(name), log);
        for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
          lines += log.substr(at, end + 1 - at).substr(log.find("] ", at) - at + 2);
        }
      }
      return lines;
    };
    // Each way of reading logs to a folder of its own, so that the lines can be compared
    // afterwards.
    testing_support::TempFolder oneLogs, eachLogs;
    SetErrorLogFolder(oneLogs.path());
    std::vector<RtuRecord> one(c.count);
    uint32_t oneWhole = 0;
    // Stops at the first record that is not read whole. That failing read has already logged its
    // line when the file is missing.
    for (bool going = true; oneWhole < c.count && going;) {
      RtuRecord* p = &one[oneWhole];
      going = read_rtu(&p, c.first + oneWhole) == kRtuRecordSize;
      if (going) ++oneWhole;
    }
    // Starts at oneWhole + 1 because the loop above has already tried record oneWhole. With no
    // file and a count of 8, one line is logged above and seven here, which makes the eight lines
    // that read_rtu_each writes after its single failed read.
    for (uint32_t i = oneWhole + 1; i < c.count; ++i) {  // the later ones, each looked at as FollowUpHold did
      RtuRecord scratch;
      RtuRecord* p = &scratch;
      EXPECT_NE(read_rtu(&p, c.first + i), kRtuRecordSize) << what;
    }
    SetErrorLogFolder(eachLogs.path());
    std::vector<RtuRecord> each(c.count);
    EXPECT_EQ(read_rtu_each(c.first, c.count, each.data()), oneWhole) << what;
    SetErrorLogFolder("");
    // Only whole records are compared; bytes of a partial last record may have reached the buffers
    // too, but they are not part of the result.
    for (uint32_t i = 0; i < oneWhole; ++i) {
      EXPECT_EQ(std::memcmp(&one[i], &each[i], kRtuRecordSize), 0) << what << ", record " << i;
    }
    EXPECT_EQ(logged(eachLogs), logged(oneLogs)) << what;
  }
}

// The record files are found without regard to case, also once one that was
// missing has been made (the lookup of the missing name is not kept beyond it).
TEST_F(RecordFilesTest, RtuFilesSpelledOtherwiseAreFoundAlsoAfterTheyWereMissing) {
  auto rec = Filled<RtuRecord>(0x66);
  RtuRecord* p = rec.get();
  // Both lookups fail here, and the name caches may remember that. Making the files changes the
  // folder, which must cause the names to be looked up again.
  EXPECT_EQ(read_rtu1(&p, 0), 0u);
  EXPECT_EQ(read_rtu(&p, 0), 0u);
  MakeFile("RTU1.DAT", std::string(kRtuRecordSize, '\x21'));
  MakeFile("Rtu.Dat", std::string(kRtuRecordSize, '\x22'));
  EXPECT_EQ(read_rtu1(&p, 0), kRtuRecordSize);
  // The different fills tell the two files apart, so a mix-up between the two cached names would
  // show.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(rec.get())[0], 0x21);
  EXPECT_EQ(read_rtu(&p, 0), kRtuRecordSize);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(rec.get())[0], 0x22);
  std::memset(rec.get(), 0x23, sizeof(RtuRecord));
  EXPECT_EQ(write_rtu1(&p, 0), kRtuRecordSize);
  // The write must go to the file under its existing spelling; a new rtu1.dat beside it would
  // leave the station with two versions of the same records.
  EXPECT_FALSE(platform::FileExists(Path("rtu1.dat")));
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(Path("RTU1.DAT"), bytes));
  EXPECT_EQ(bytes, std::string(kRtuRecordSize, '\x23'));
}

// Readers and writers on one record from eight threads: a read never sees a
// record that mixes two writes.
TEST_F(RecordFilesTest, ConcurrentRtuReadsAndWritesNeverTearARecord) {
  MakeFile("rtu.dat", std::string(4 * kRtuRecordSize, '\0'));
  constexpr int kRounds = 150;
  std::atomic<int> torn{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &torn, &failed] {
      auto rec = Filled<RtuRecord>(static_cast<uint8_t>(t + 1));
      const auto* bytes = reinterpret_cast<const uint8_t*>(rec.get());
      for (int round = 0; round < kRounds; ++round) {
        RtuRecord* p = rec.get();
        // Threads with an even number write records filled with 1, 3, 5 or 7, and the odd ones
        // read. A whole record holds one value throughout, so two different bytes mean a torn
        // read. RtuFileLock prevents that by covering the whole transfer on both sides.
        if (t % 2 == 0) {
          std::memset(rec.get(), t + 1, sizeof(RtuRecord));
          if (write_rtu(&p, 2) != kRtuRecordSize) ++failed;
        } else {
          if (read_rtu(&p, 2) != kRtuRecordSize) ++failed;
          for (size_t i = 1; i < kRtuRecordSize; ++i) {
            if (bytes[i] != bytes[0]) {
              ++torn;
              break;
            }
          }
        }
      }
    });
  }
  // The counters are judged only after every thread has ended, so no late failure is missed.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(failed.load(), 0);
}

// ---- alarmlog.dat and the monthly archive ----

TEST_F(RecordFilesTest, AlarmLogAppendsAtMinusOneAndOverwritesByIndex) {
  // The empty log is made first because write_alarmlog appends only to a file that exists.
  MakeFile("alarmlog.dat", std::string());
  SystemLogRecord first{};
  // Eight bytes take in the terminator after the seven digits, which the string comparison further
  // down relies on.
  std::memcpy(first.sequence, "0000001", 8);
  SystemLogRecord* p = &first;
  EXPECT_EQ(write_alarmlog(&p, -1), kSystemLogRecordSize);
  EXPECT_EQ(write_alarmlog(&p, -1), kSystemLogRecordSize);
  EXPECT_EQ(platform::FileSize(Path("alarmlog.dat")), 2 * static_cast<int64_t>(kSystemLogRecordSize));

  SystemLogRecord second{};
  second.state = 2;
  SystemLogRecord* s = &second;
  // Index 1 replaces the second of the two equal records; the reads below check that record 0 kept
  // its sequence and that record 1 has the new state.
  EXPECT_EQ(write_alarmlog(&s, 1), kSystemLogRecordSize);

  SystemLogRecord back{};
  SystemLogRecord* q = &back;
  // For a read, -1 stands for the end of the file and gives 0, although the same index makes a
  // write append.
  EXPECT_EQ(read_alarmlog(&q, -1), 0u);
  EXPECT_EQ(read_alarmlog(&q, 0), kSystemLogRecordSize);
  EXPECT_STREQ(back.sequence, "0000001");
  EXPECT_EQ(read_alarmlog(&q, 1), kSystemLogRecordSize);
  EXPECT_EQ(back.state, 2);
  // Two records fill indexes 0 and 1, so index 2 starts at the end of the file and nothing is
  // read.
  EXPECT_EQ(read_alarmlog(&q, 2), 0u);
}

TEST_F(RecordFilesTest, AlarmLogWithoutFileGivesZero) {
  SystemLogRecord rec{};
  SystemLogRecord* p = &rec;
  EXPECT_EQ(read_alarmlog(&p, 0), 0u);
  // An append to a missing log fails; only the monthly archive is made on demand.
  EXPECT_EQ(write_alarmlog(&p, -1), 0u);
  EXPECT_FALSE(platform::FileExists(Path("alarmlog.dat")));
}

TEST_F(RecordFilesTest, ArchiveGoesToTheMonthsFileCreatedOnFirstWrite) {
  testing_support::FakeClock clock;
  clock.SetLocalOffset(3600);
  clock.SetLocal(2026, 1, 1, 0, 30, 0);  // still 31 December 2025 in UTC
  SystemLogRecord rec{};
  rec.eventCode = 16;
  // The first call finds no file and goes on to create it; the second appends to the existing one.
  // The final size of two records shows that nothing was replaced.
  EXPECT_EQ(archive_alarmlog(&rec), kSystemLogRecordSize);
  EXPECT_EQ(archive_alarmlog(&rec), kSystemLogRecordSize);
  // The name follows local time: January 2026 gives 01_26, where UTC would have given 12_25.
  EXPECT_EQ(platform::ListFiles(data_.path(), "*"), std::vector<std::string>{"AlarmLog01_26.DAT"});
  EXPECT_EQ(platform::FileSize(Path("AlarmLog01_26.DAT")), 2 * static_cast<int64_t>(kSystemLogRecordSize));
}

// The log and the month's archive spelled otherwise get the records; no
// file of the canonical spelling is made beside them, and a log that is not
// there is not made either.
TEST_F(RecordFilesTest, AppendsFindTheLogAndTheArchiveSpelledOtherwise) {
  testing_support::FakeClock clock;
  clock.SetLocalOffset(0);
  clock.SetLocal(2026, 3, 15, 12, 0, 0);
  SystemLogRecord rec{};
  bool partial = true;
  EXPECT_EQ(append_alarmlog(rec, &partial), -1);
  // One record and three stray bytes: 155 / 152 gives index 1 with a remainder of 3, so the first
  // append reports a partial record and overwrites it. The file is then 304 bytes long, and the
  // second append gets index 2 with no remainder.
  MakeFile("ALARMLOG.DAT", std::string(kSystemLogRecordSize + 3, 'x'));
  // archive_alarmlog tries "AlarmLog03_26.DAT" first and reaches this file only through the lookup
  // without regard to case.
  MakeFile("alarmlog03_26.dat", std::string());
  for (int64_t n = 1; n <= 2; ++n) {
    rec.eventCode = static_cast<uint8_t>(n);
    EXPECT_EQ(append_alarmlog(rec, &partial), n);
    EXPECT_EQ(partial, n == 1);
    EXPECT_EQ(archive_alarmlog(&rec), kSystemLogRecordSize);
  }
  EXPECT_EQ(platform::ListFiles(data_.path(), "*"), (std::vector<std::string>{"ALARMLOG.DAT", "alarmlog03_26.dat"}));
  EXPECT_EQ(platform::FileSize(Path("ALARMLOG.DAT")), 3 * static_cast<int64_t>(kSystemLogRecordSize));
  EXPECT_EQ(platform::FileSize(Path("alarmlog03_26.dat")), 2 * static_cast<int64_t>(kSystemLogRecordSize));
}

// ---- other named data files ----

TEST_F(RecordFilesTest, WriteDataFileNeverShortensOrCreates) {
  MakeFile("alarms.dat", std::string(100, 'x'));
  const std::string ten = "0123456789";
  EXPECT_EQ(write_data_file("alarms.dat", ten.data(), 10), 10);
  EXPECT_EQ(Contents("alarms.dat"), ten + std::string(90, 'x'));
  EXPECT_EQ(write_data_file("zone.dat", ten.data(), 10), -1);
  EXPECT_FALSE(platform::FileExists(Path("zone.dat")));
}

TEST_F(RecordFilesTest, ReadDataFileReadsUpToSize) {
  MakeFile("mapping.dat", "001002");
  char buf[16] = {};
  EXPECT_EQ(read_data_file("mapping.dat", buf, 4), 4);
  // The terminator comes from the zeroed buffer; read_data_file adds none.
  EXPECT_EQ(std::string(buf), "0010");
  // The file ends before the buffer does, so the result is its six bytes and not the size asked
  // for.
  EXPECT_EQ(read_data_file("mapping.dat", buf, sizeof buf), 6);
  EXPECT_EQ(read_data_file("missing.dat", buf, sizeof buf), -1);
}

TEST_F(RecordFilesTest, DataFileNamesStayInsideTheDataFolder) {
  testing_support::TempFolder outside;
  ASSERT_TRUE(platform::WriteFileAtomic(outside.File("secret.dat"), "abc"));
  // If the two temporary folders lie side by side, this path leads from the data folder to a file
  // that exists. The refusal then has to come from the check of the name, not from a failed
  // opening.
  const std::string escape = "../" + outside.path().substr(outside.path().rfind('/') + 1) + "/secret.dat";
  char buf[8] = {};
  // A backslash is refused as well, although it does not separate folders in a Linux path.
  for (const std::string& name : {escape, std::string(".."), std::string(""), std::string("a\\b")}) {
    EXPECT_EQ(read_data_file(name.c_str(), buf, sizeof buf), -1) << name;
    EXPECT_EQ(write_data_file(name.c_str(), "zzz", 3), -1) << name;
  }
  std::string content;
  platform::ReadWholeFile(outside.File("secret.dat"), content);
  EXPECT_EQ(content, "abc");
}

// ---- client station: the mirrors ----

class ClientRecordFilesTest : public StationTest {
 protected:
  // The role is set after the base class has done its own set-up, so that nothing done there can
  // undo it. With RtuCount at 40, indexes 0 to 39 are served.
  void SetUp() override {
    StationTest::SetUp();
    IsClientStation = 1;
    RtuCount = 40;
  }
};

TEST_F(ClientRecordFilesTest, RtuReadsPointIntoTheMirrorBelowRtuCountOnly) {
  auto own = Filled<RtuRecord>(0);
  RtuRecord* p = own.get();
  // 40 is the first index not served. The two largest would be negative as signed numbers, but the
  // comparison is unsigned and refuses them like any other high index.
  for (uint32_t index : {40u, 511u, 512u, 0x80000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(read_rtu(&p, index), 0u) << index;
    EXPECT_EQ(read_rtu1(&p, index), 0u) << index;
    EXPECT_EQ(p, own.get());
  }
  EXPECT_EQ(read_rtu(&p, 39), kRtuRecordSize);
  EXPECT_EQ(p, &RtuMirror[39]);
  RtuRecord* q = own.get();
  EXPECT_EQ(read_rtu1(&q, 39), kRtuRecordSize);
  EXPECT_EQ(q, p);  // one RTU table serves both files
}

TEST_F(ClientRecordFilesTest, RtuRecordsReadTogetherAreTheMirrorsBelowRtuCount) {
  // The mirror outlives this test, so the five records are saved here and put back at the end.
  const std::vector<RtuRecord> kept(&RtuMirror[35], &RtuMirror[40]);
  for (uint32_t i = 35; i < 40; ++i) std::memset(&RtuMirror[i], static_cast<int>(i), sizeof(RtuRecord));
  std::vector<RtuRecord> out(10);
  // Ten records are asked for, but the copy stops when 35 + 5 reaches RtuCount, so five come back.
  EXPECT_EQ(read_rtu_each(35, 10, out.data()), 5u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(std::memcmp(&out[i], &RtuMirror[35 + i], kRtuRecordSize), 0) << i;
  // Starting at RtuCount gives 0 and not -1, so no error line is logged.
  EXPECT_EQ(read_rtu_each(40, 2, out.data()), 0u);
  std::memcpy(&RtuMirror[35], kept.data(), 5 * sizeof(RtuRecord));
}

TEST_F(ClientRecordFilesTest, RtuWriteSendsTheMirrorRecord) {
  auto own = Filled<RtuRecord>(0xAB);
  RtuRecord* p = own.get();
  EXPECT_EQ(write_rtu1(&p, 7), kRtuRecordSize);
  // The caller's pointer now refers to the mirror record, so later changes through p are made in
  // the mirror itself.
  EXPECT_EQ(p, &RtuMirror[7]);
  EXPECT_EQ(std::memcmp(&RtuMirror[7], own.get(), kRtuRecordSize), 0);  // the caller's record is not lost
  // The command carries no argument; the link learns from PendingRtuIndex which record to send, so
  // the index is stored before the command is given.
  EXPECT_EQ(PendingRtuIndex.load(), 7u);
  const auto sent = TakeLinkCommandRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, kLinkSendRtu);

  // Index 40 equals RtuCount, so the write returns before it touches the mirror, PendingRtuIndex
  // or the link.
  EXPECT_EQ(write_rtu(&p, 40), 0u);
  EXPECT_TRUE(TakeLinkCommandRequests().empty());
  EXPECT_FALSE(platform::FileExists(Path("rtu.dat")));
}

TEST_F(ClientRecordFilesTest, BaseReadAndWriteUseTheMirrorAndSendRecordAndIni) {
  // A null pointer is enough on a client station, because read_base sets the pointer and does not
  // fill a buffer.
  BaseRecord* p = nullptr;
  EXPECT_EQ(read_base(&p), kBaseRecordSize);
  EXPECT_EQ(p, &BaseMirror);
  // This changes the mirror itself, so write_base finds the pointer already in place and has
  // nothing to copy before it sends.
  p->securityCode = 0x1234;
  EXPECT_EQ(write_base(&p), kBaseRecordSize);
  EXPECT_EQ(p, &BaseMirror);
  const auto sent = TakeLinkCommandRequests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].command, kLinkSendBase);
  EXPECT_EQ(sent[1].command, kLinkSendFile);
  EXPECT_EQ(sent[1].argument, "varnett.ini");
  // The change bits belong to the store into base.dat, which a client station does not perform.
  for (auto& word : ClientChangeWord) EXPECT_EQ(word.load(), 0);
  EXPECT_FALSE(platform::FileExists(Path("base.dat")));
}

TEST_F(ClientRecordFilesTest, AlarmLogServesMirrorIndexesZeroTo2499) {
  SystemLogRecord own{};
  struct Case {
    int32_t index;
    bool served;
  };
  // The mirror holds 2500 records, so 2499 is the last index. -1 is refused for the write too,
  // since a fixed table has no end to append to.
  for (const Case& c : {Case{-1, false}, Case{-2, false}, Case{2500, false}, Case{0, true}, Case{2499, true}}) {
    SystemLogRecord* p = &own;
    EXPECT_EQ(read_alarmlog(&p, c.index), c.served ? kSystemLogRecordSize : 0u) << c.index;
    EXPECT_EQ(p, c.served ? &AlarmLogMirror[c.index] : &own) << c.index;
    p = &own;
    EXPECT_EQ(write_alarmlog(&p, c.index), c.served ? kSystemLogRecordSize : 0u) << c.index;
    EXPECT_EQ(p, c.served ? &AlarmLogMirror[c.index] : &own) << c.index;
  }
  EXPECT_TRUE(TakeLinkCommandRequests().empty());
}

TEST_F(ClientRecordFilesTest, DataFilesAreStillLocalFiles) {
  // The named-file functions do not look at IsClientStation, so a client reads and writes its own
  // data folder here.
  MakeFile("alarms.dat", "abc");
  char buf[4] = {};
  EXPECT_EQ(read_data_file("alarms.dat", buf, 3), 3);
  EXPECT_EQ(write_data_file("alarms.dat", "xyz", 3), 3);
  EXPECT_EQ(Contents("alarms.dat"), "xyz");
}

}  // namespace
