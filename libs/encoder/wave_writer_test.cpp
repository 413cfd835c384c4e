// The WAVE-file exports: the header read back from the bytes written, the
// samples after it, and what happens to the file on rejection and failure.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "libs/encoder/encoder_test_support.h"
#include "tests/support/temp_folder.h"

namespace {

using encoder::kTailSamples;
using encoder_test::ReadOut;
using encoder_test::Samples;

// A file that cannot be opened reads as an empty string, so a missing export shows up as a failed
// size check.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// Each byte goes through uint8_t first, since a signed char of 0x80 or more would spread its sign
// over the higher bytes. The lowest byte comes first: 9A 06 00 00 gives 154 + 6 x 256 = 1690.
uint32_t U32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint16_t U16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

// Checks the 44-byte header of a PCM 8-bit mono 11,025 Hz file against its size.
void ExpectCanonicalHeader(const std::string& f) {
  // Guards the fixed offsets below; a failure here returns from this helper only, and the calling
  // test goes on.
  ASSERT_GE(f.size(), 44u);
  EXPECT_EQ(f.substr(0, 4), "RIFF");
  EXPECT_EQ(U32(f, 4), f.size() - 8);
  EXPECT_EQ(f.substr(8, 4), "WAVE");
  EXPECT_EQ(f.substr(12, 4), "fmt ");
  EXPECT_EQ(U32(f, 16), 16u);
  EXPECT_EQ(U16(f, 20), 1);      // PCM
  EXPECT_EQ(U16(f, 22), 1);      // mono
  EXPECT_EQ(U32(f, 24), 11025u);  // samples per second
  EXPECT_EQ(U32(f, 28), 11025u);  // bytes per second
  EXPECT_EQ(U16(f, 32), 1);      // block align
  EXPECT_EQ(U16(f, 34), 8);      // bits per sample
  EXPECT_EQ(f.substr(36, 4), "data");
  EXPECT_EQ(U32(f, 40), f.size() - 44);
}

class WaveExportTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(lib.Complete()) << platform::LastLoadError(); }
  const encoder::LoadedEncoder& lib = encoder_test::Library();
  testing_support::TempFolder folder;
};

// Zero durations and no pre-delay leave just the 0.15 s tail of 1654 samples. The file is then 44
// + 1654 = 1698 bytes, and its RIFF length 1698 - 8 = 1690.
TEST_F(WaveExportTest, SilentTwoToneFileHasTheTailOnly) {
  const std::string path = folder.File("tail.wav");
  ASSERT_EQ(lib.writeTwoToneWave(path.c_str(), 0, 1000, 1000, 0, 0), 1);
  const std::string f = ReadFile(path);
  ASSERT_EQ(f.size(), 1698u);
  EXPECT_EQ(U32(f, 4), 1690u);
  EXPECT_EQ(U32(f, 40), 1654u);
  ExpectCanonicalHeader(f);
  // The search starts after the header; npos means that every sample is 0x80, the silence level
  // 128.
  EXPECT_EQ(f.find_first_not_of('\x80', 44), std::string::npos);
}

TEST_F(WaveExportTest, FilesHoldExactlyTheSynthesisedSamplesAndTheQueueEndsEmpty) {
  struct Export {
    const char* name;
    int32_t (*write)(const encoder::LoadedEncoder&, const char*);
    int32_t (*encode)(const encoder::LoadedEncoder&);
  };
  // Pairs each file export with the queue export that takes the same arguments, so the two results
  // can be compared byte for byte.
  const Export exports[] = {
      {"dtmf.wav", [](const encoder::LoadedEncoder& l, const char* p) { return l.writeDtmfWave(p, 80, 40, 300, "5,3#"); },
       [](const encoder::LoadedEncoder& l) { return l.encodeDtmf(80, 40, 300, "5,3#"); }},
      {"twotone.wav",
       [](const encoder::LoadedEncoder& l, const char* p) { return l.writeTwoToneWave(p, 600, 1100, 1800, 1.2f, 0.7f); },
       [](const encoder::LoadedEncoder& l) { return l.encodeTwoTone(600, 1100, 1800, 1.2f, 0.7f); }},
  };
  for (const Export& e : exports) {
    SCOPED_TRACE(e.name);
    const std::string path = folder.File(e.name);
    ASSERT_EQ(e.write(lib, path.c_str()), 1);
    EXPECT_EQ(lib.getSize(), 0);
    uint8_t sentinel = 7;
    // A size of 0 fits both an absent and an empty queue; the return value 1 tells that the queue
    // exists.
    EXPECT_EQ(lib.getRawData(&sentinel), 1);

    const std::string f = ReadFile(path);
    ExpectCanonicalHeader(f);
    // Runs after the queue checks, because this call fills the queue again.
    ASSERT_EQ(e.encode(lib), 1);
    const Samples expected = ReadOut(lib);
    // Must hold before the memcmp below, which reads expected.size() bytes from both sides.
    ASSERT_EQ(f.size(), 44 + expected.size());
    EXPECT_EQ(std::memcmp(f.data() + 44, expected.data(), expected.size()), 0);
  }
}

TEST_F(WaveExportTest, ReplacesALongerFileWhole) {
  const std::string path = folder.File("old.wav");
  WriteFile(path, std::string(100000, 'x'));
  ASSERT_EQ(lib.writeDtmfWave(path.c_str(), 100, 100, 0, "1"), 1);
  const std::string f = ReadFile(path);
  // A 100 ms tone at 11,025 samples per second is 1102.5, cut to 1102, and a single digit has no
  // gap. With header and tail that makes 2800 bytes, so anything left of the old 100,000 would
  // show.
  EXPECT_EQ(f.size(), 44u + 1102 + kTailSamples);
  ExpectCanonicalHeader(f);
}

TEST_F(WaveExportTest, RejectedArgumentsLeaveTheFileAndTheQueueAlone) {
  const std::string path = folder.File("keep.wav");
  WriteFile(path, "previous content");
  // Fills the queue first, so that the last check can tell an untouched queue from an emptied one.
  ASSERT_EQ(lib.encodeDtmf(100, 100, 0, "4"), 1);
  // Each of the three calls breaks one rule: an unknown digit, a tone above 1000 ms, a duration
  // above 10 s. Synthesis rejects them before the old file is unlinked or the queue replaced.
  EXPECT_EQ(lib.writeDtmfWave(path.c_str(), 100, 100, 0, "4g"), 0);
  EXPECT_EQ(lib.writeDtmfWave(path.c_str(), 1001, 100, 0, "4"), 0);
  EXPECT_EQ(lib.writeTwoToneWave(path.c_str(), 0, 1000, 1000, 11, 0), 0);
  EXPECT_EQ(ReadFile(path), "previous content");
  EXPECT_EQ(lib.getSize(), 1102 + kTailSamples);
}

TEST_F(WaveExportTest, AFileThatCannotBeCreatedIsReportedAsFailure) {
  const std::string missingFolder = folder.File("no/such/folder/t.wav");
  EXPECT_EQ(lib.writeDtmfWave(missingFolder.c_str(), 100, 100, 0, "1"), 0);
  // The tone arguments are in range, so the null path alone causes the 0: WaveWriter::Open takes
  // it as a failed open.
  EXPECT_EQ(lib.writeTwoToneWave(nullptr, 0, 1000, 1000, 0.1f, 0.1f), 0);

  // A folder at the path is neither removed nor written.
  const std::string sub = folder.File("sub");
  std::filesystem::create_directory(sub);
  // unlink does not delete a folder, and opening one for writing fails, so the export returns 0
  // with the folder still in place.
  EXPECT_EQ(lib.writeDtmfWave(sub.c_str(), 100, 100, 0, "1"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(sub));
}

}  // namespace
