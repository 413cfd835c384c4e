/*
 * Checks the channel queries against a settings record that each test fills itself. The fixture
 * makes a zeroed record and points the global ActiveSettings at it, since the queries take no
 * record as an argument. Tests then change the mode, flags and fsk of single channels and ask
 * again, which works because nothing is cached between calls. Channels a test does not set stay at
 * mode 0, Disabled.
 */
#include "station/core/channel_settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "station/core/base_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"

namespace {

class ChannelSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // make_unique zeroes the record, so all four channels start as Disabled with no flags.
    settings_ = std::make_unique<BaseRecord>();
    ActiveSettings = settings_.get();
  }
  void TearDown() override {
    // Cleared before settings_ is destroyed, so the global does not point at a freed record.
    ActiveSettings = nullptr;
  }
  // Writes all three fields, so flags or fsk from an earlier case do not carry over when they are
  // left out.
  void Set(uint32_t c, uint8_t mode, uint8_t flags = 0, uint8_t fsk = 0) {
    settings_->channels[c].mode = mode;
    settings_->channels[c].flags = flags;
    settings_->channels[c].fsk = fsk;
  }
  std::unique_ptr<BaseRecord> settings_;
};

TEST_F(ChannelSettingsTest, AllZeroRecordHasOnlyDisabledChannels) {
  // Disabled is a mode like the others for this query, so it is found here while the other queries
  // find nothing.
  EXPECT_TRUE(IsChannelModeInUse(kChannelDisabled));
  EXPECT_FALSE(HasIpLinkChannel());
  EXPECT_FALSE(HasRtuDataChannel());
  EXPECT_FALSE(HasRadioChannel());
  EXPECT_FALSE(HasTetraChannel());
  EXPECT_FALSE(HasChannelWithPollingMode(kPollingSequential));
  EXPECT_FALSE(HasChannelWithPollingMode(kPollingBroadcast));
}

TEST_F(ChannelSettingsTest, QueriesByMode) {
  struct Case {
    uint8_t mode, fsk;
    bool ipLink, rtuData, radio, tetra;
  };
  const Case cases[] = {
      {1, 0, false, true, false, false},  {2, 0, false, true, true, false},   {3, 0, false, false, true, false},
      {3, 1, false, true, true, false},   {4, 0, true, false, false, false},  {5, 0, false, false, false, false},
      {6, 0, false, true, false, false},  {7, 0, false, false, false, false}, {8, 0, false, false, false, false},
      {9, 0, false, true, false, true},   {10, 0, false, true, false, true},  {11, 0, false, false, false, false},
      {12, 0, false, false, false, false}, {13, 0, false, true, false, false}, {14, 0, true, true, false, false},
      {15, 0, true, true, false, false},  {255, 1, false, false, false, false},
  };
  for (const Case& c : cases) {
    // Uses channel 2 alone, so each answer depends on this mode and shows that the search goes
    // past the first channels.
    Set(2, c.mode, 0, c.fsk);
    EXPECT_TRUE(IsChannelModeInUse(c.mode)) << int(c.mode);
    EXPECT_EQ(HasIpLinkChannel(), c.ipLink) << int(c.mode);
    EXPECT_EQ(HasRtuDataChannel(), c.rtuData) << int(c.mode);
    EXPECT_EQ(HasRadioChannel(), c.radio) << int(c.mode);
    EXPECT_EQ(HasTetraChannel(), c.tetra) << int(c.mode);
  }
}

// The same mode on the first and the last channel is accepted; the queries ask whether there is
// one, not how many.
TEST_F(ChannelSettingsTest, TwoIpLinkChannelsFromAnotherStationStillCount) {
  Set(0, kChannelIpLink);
  Set(3, kChannelIpLink);
  EXPECT_TRUE(IsChannelModeInUse(kChannelIpLink));
  EXPECT_TRUE(HasIpLinkChannel());
}

TEST_F(ChannelSettingsTest, PollingModeIgnoresDisabledAndStartStopChannels) {
  // The broadcast flag is set on both channels, so only their modes can keep them from counting.
  Set(0, kChannelAthoc, kChannelFlagBroadcast);
  Set(1, kChannelDisabled, kChannelFlagBroadcast);
  EXPECT_FALSE(HasChannelWithPollingMode(kPollingBroadcast));
  EXPECT_FALSE(HasChannelWithPollingMode(kPollingSequential));
  // The flags become 0xF2: the broadcast bit counts and the four high bits change nothing.
  Set(2, kChannelUdp, kChannelFlagBroadcast | 0xF0);
  EXPECT_TRUE(HasChannelWithPollingMode(kPollingBroadcast));
  EXPECT_FALSE(HasChannelWithPollingMode(kPollingSequential));
  // With no flags this channel is sequential, beside the broadcast one on channel 2.
  Set(3, kChannelTcp);
  EXPECT_TRUE(HasChannelWithPollingMode(kPollingSequential));
}

TEST_F(ChannelSettingsTest, PollingModeIgnoresModesAboveFifteen) {
  // A mode byte above 15 is shown as Disabled and counts as no channel.
  for (uint8_t mode : {uint8_t{16}, uint8_t{255}}) {
    Set(0, mode, kChannelFlagBroadcast);
    // The second channel has the flag clear, so both polling modes are tried with an unknown mode.
    Set(1, mode);
    EXPECT_FALSE(HasChannelWithPollingMode(kPollingBroadcast)) << int(mode);
    EXPECT_FALSE(HasChannelWithPollingMode(kPollingSequential)) << int(mode);
  }
}

TEST_F(ChannelSettingsTest, ModeNames) {
  LoadDefaultStrings();
  // Replaces one loaded text to prove that the shown name is read from u_strings while the English
  // name stays as it is.
  std::u16string_view(u"changed").copy(u_strings[1194], 7);
  // copy adds no terminator, so the NUL after the seven characters is written by hand.
  u_strings[1194][7] = 0;
  struct Case {
    uint8_t mode, ipServerKind;
    const char16_t* english;
    const char16_t* shown;
  };
  const Case cases[] = {
      {15, 0, u"NQ4100+ IP Routed", u"changed"},  {0, 0, u"Disabled", u"Disabled"},
      {2, 0, u"NQ4100P Serial", u"NQ4100+ Serial"}, {4, 1, u"Plexnote", u"Plexnote"},
      {4, 2, u"VarnettIP", u"VarnettIP"},          {8, 0, u"Athoc", u"AtHoc"},
  };
  for (const Case& c : cases) {
    Set(1, c.mode);
    settings_->ipServerKind = c.ipServerKind;
    // 18 characters just hold the longest name here: "NQ4100+ IP Routed" has 17 and needs a NUL.
    char16_t name[18];
    GetChannelModeName(1, name, true, sizeof name);
    EXPECT_EQ(std::u16string(name), c.english);
    GetChannelModeName(1, name, false, sizeof name);
    EXPECT_EQ(std::u16string(name), c.shown);
  }
  // 16 is the first mode past the highest one, so the call must leave the buffer alone.
  Set(1, 16);
  char16_t untouched[18] = u"as it was";
  GetChannelModeName(1, untouched, true, sizeof untouched);
  EXPECT_EQ(std::u16string(untouched), u"as it was");
}

TEST_F(ChannelSettingsTest, BaudRateByMode) {
  // Stays set for every case: mode 6 returns it, and the other modes must ignore it for their
  // fixed rates.
  settings_->channelBaud[0] = 19200;
  struct Case {
    uint8_t mode;
    uint32_t baud;
  };
  for (const Case& c : {Case{6, 19200}, Case{2, 115200}, Case{1, 9600}, Case{9, 9600}, Case{10, 9600},
                        Case{13, 9600}, Case{3, 1200}, Case{8, 1200}}) {
    Set(0, c.mode);
    EXPECT_EQ(ChannelBaudRate(0), c.baud) << int(c.mode);
  }
}

}  // namespace
