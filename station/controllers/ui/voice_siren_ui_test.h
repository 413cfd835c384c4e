// Shared by the tests of the voice-siren window's parts: the Qt application,
// the built-in UI texts and an all-zero RTU record to fill.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "station/core/rtu_record.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/core/ui_strings.h"

class VoiceSirenUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    LoadDefaultStrings();
    std::memset(rec_.get(), 0, sizeof(RtuRecord));
  }

  std::unique_ptr<RtuRecord> rec_ = std::make_unique<RtuRecord>();
};
