#include "platform/dynlib.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The fixture library is built beside the test program, which is the program
// folder of every test program (tests/support/own_program_folder.cpp).
class DynLib : public ::testing::Test {};

TEST_F(DynLib, LibraryFileNames) {
  struct Case {
    const char* name;
    const char* file;
  };
  const Case cases[] = {
      {"znv_aes.dll", "libznv_aes.so"},
      {"ZNV_Encoder.DLL", "libZNV_Encoder.so"},
      {"VarnettIP.Dll", "libVarnettIP.so"},
      {"Plexlink", "libPlexlink.so"},
      {".dll", "lib.dll.so"},
      {"", ""},
      {"../evil.dll", ""},
      {"sub/evil.dll", ""},
      {"C:\\x\\evil.dll", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::LibraryFileName(c.name), c.file) << c.name;
}

TEST_F(DynLib, LoadsResolvesAndFrees) {
  // The name is looked up without regard to case, as on the station's original platform.
  for (const char* name : {"dynlib_fixture.dll", "DynLib_Fixture.DLL"}) {
    HMODULE lib = LoadLibrary(name);
    ASSERT_NE(lib, nullptr) << name << ": " << platform::LastLoadError();
    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(lib, "fixture_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(GetProcAddress(lib, "no_such_export"), nullptr);
    EXPECT_NE(platform::LastLoadError().find("no_such_export"), std::string::npos);
    EXPECT_EQ(FreeLibrary(lib), TRUE);
  }
}

TEST_F(DynLib, MissingOrRefusedLibraryGivesNullHandle) {
  EXPECT_EQ(LoadLibrary("no_such_library.dll"), nullptr);
  EXPECT_NE(platform::LastLoadError().find("libno_such_library.so"), std::string::npos);
  EXPECT_EQ(LoadLibrary("../dynlib_fixture.dll"), nullptr);
  EXPECT_EQ(LoadLibrary(nullptr), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "fixture_answer"), nullptr);
  EXPECT_EQ(FreeLibrary(nullptr), FALSE);
}

}  // namespace
