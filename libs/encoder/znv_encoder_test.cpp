// The sample queue behind the exports: its life across calls, the read-out,
// and callers on several threads.
#include "libs/encoder/znv_encoder.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "libs/encoder/encoder_test_support.h"
#include "platform/folders.h"
#include "tests/support/temp_folder.h"

namespace {

using encoder::kTailSamples;
using encoder_test::ReadOut;
using encoder_test::Samples;

class EncoderQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(lib.Complete()) << platform::LastLoadError(); }
  const encoder::LoadedEncoder& lib = encoder_test::Library();
};

// A private copy of the library, loaded by path: its queue has never been used.
class FreshLibrary {
 public:
  FreshLibrary() {
    const std::string copy = folder_.File("libZNV_Encoder.so");
    std::filesystem::copy_file(platform::JoinPath(platform::ProgramFolder(), "libZNV_Encoder.so"), copy);
    handle_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ != nullptr) exports_ = encoder::LoadedEncoder::Resolve(reinterpret_cast<HMODULE>(handle_));
  }
  ~FreshLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  const encoder::LoadedEncoder& exports() const { return exports_; }

 private:
  testing_support::TempFolder folder_;
  void* handle_ = nullptr;
  encoder::LoadedEncoder exports_;
};

TEST(EncoderQueueLifeTest, NoQueueBeforeTheFirstAcceptedSynthesis) {
  FreshLibrary fresh;
  const encoder::LoadedEncoder& lib = fresh.exports();
  ASSERT_TRUE(lib.Complete()) << dlerror();

  uint8_t sentinel[4] = {1, 2, 3, 4};
  EXPECT_EQ(lib.getSize(), 0);
  EXPECT_EQ(lib.getRawData(sentinel), 0);
  EXPECT_EQ(lib.encodeDtmf(100, 100, 0, "x"), 0);  // a rejected call makes no queue
  EXPECT_EQ(lib.getRawData(sentinel), 0);
  EXPECT_EQ(sentinel[0], 1);

  ASSERT_EQ(lib.encodeDtmf(100, 100, 0, "7"), 1);
  EXPECT_EQ(lib.getSize(), 1102 + kTailSamples);
}

TEST_F(EncoderQueueTest, ReadOutMovesEverySampleOnceAndLeavesTheQueueEmpty) {
  ASSERT_EQ(lib.encodeDtmf(100, 100, 0, "12"), 1);
  const Samples first = ReadOut(lib);
  EXPECT_EQ(first.size(), 3u * 1102 + kTailSamples);

  EXPECT_EQ(lib.getSize(), 0);
  uint8_t sentinel[4] = {9, 9, 9, 9};
  EXPECT_EQ(lib.getRawData(sentinel), 1);  // the queue is there, and empty
  EXPECT_EQ(sentinel[0], 9);

  // The same call gives the same samples again.
  ASSERT_EQ(lib.encodeDtmf(100, 100, 0, "12"), 1);
  EXPECT_EQ(ReadOut(lib), first);
}

TEST_F(EncoderQueueTest, EachAcceptedSynthesisDiscardsThePreviousQueue) {
  ASSERT_EQ(lib.encodeDtmf(1000, 1000, 0, "123"), 1);
  ASSERT_EQ(lib.encodeTwoTone(0, 1000, 2000, 0, 0), 1);
  const Samples s = ReadOut(lib);
  EXPECT_EQ(s.size(), static_cast<size_t>(kTailSamples));
  EXPECT_TRUE(encoder_test::AllSilent(s, 0, s.size()));
}

TEST_F(EncoderQueueTest, ARejectedCallLeavesThePreviousSamplesUntouched) {
  ASSERT_EQ(lib.encodeDtmf(100, 50, 20, "9#"), 1);
  const int32_t size = lib.getSize();
  EXPECT_EQ(lib.encodeDtmf(100, 50, 20, "9#e"), 0);
  EXPECT_EQ(lib.encodeTwoTone(0, 5000, 1000, 1, 1), 0);
  const Samples kept = ReadOut(lib);
  ASSERT_EQ(lib.encodeDtmf(100, 50, 20, "9#"), 1);
  EXPECT_EQ(kept.size(), static_cast<size_t>(size));
  EXPECT_EQ(kept, ReadOut(lib));
}

TEST_F(EncoderQueueTest, ANullBufferMovesNothing) {
  ASSERT_EQ(lib.encodeDtmf(100, 100, 0, "5"), 1);
  EXPECT_EQ(lib.getRawData(nullptr), 0);
  EXPECT_EQ(lib.getSize(), 1102 + kTailSamples);
}

TEST_F(EncoderQueueTest, CallersOnSeveralThreadsAlwaysSeeAWholeQueue) {
  // Each thread synthesises its own string; whatever interleaving happens, a
  // size read is 0 or the size of one whole synthesis, and a read-out into a
  // buffer large enough for any of them succeeds.
  const std::vector<std::string> strings = {"1", "23", "456", "7890"};
  std::set<int32_t> sizes = {0};
  for (const std::string& d : strings) {
    sizes.insert(static_cast<int32_t>(d.size() * 110 + (d.size() - 1) * 110 + kTailSamples));
  }
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (const std::string& d : strings) {
    threads.emplace_back([&, d] {
      Samples buffer(static_cast<size_t>(*sizes.rbegin()));
      for (int i = 0; i < 200; ++i) {
        if (lib.encodeDtmf(10, 10, 0, d.c_str()) != 1) ++bad;
        if (!sizes.count(lib.getSize())) ++bad;
        if (lib.getRawData(buffer.data()) != 1) ++bad;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
