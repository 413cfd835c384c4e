/*
 * Evaluates one event against the alarm definitions in file order and decides for each whether its
 * alarm is raised, reset, merely updated or left alone. CheckSystemAlarms holds SystemAlarmLock
 * throughout, reads a definition with its status, lets Handle decide and writes a changed status
 * back before publishing a raise. For RTU events, Handle runs FaultTests on the record and
 * compares the number of counted RTUs with the site threshold. Raising and resetting change the
 * status in memory; the loop stores it. Window messages and the indicator refresh follow once
 * after the loop.
 */
#include "station/logs/system_alarm_evaluation.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/logs/log_helpers.h"
#include "station/logs/notice_services.h"
#include "station/logs/system_alarm_actions.h"
#include "station/logs/system_alarm_records.h"
#include "station/core/rtu_ini.h"

// Set after a raise has been stored; nothing in this code sets it back.
std::atomic<bool> SystemAlarmRaisedForClients{false};

namespace {

constexpr const char* kModule = "systemalarm";
constexpr UINT kMenuSystemAlarm = 162;

// Fields of the RTU record the fault tests read.
constexpr size_t kModelCode = 23013, kBitCapability = 23014, kCommStatus = 23069;
// These are byte offsets into the record. The length of each text is given where it is read, so an
// offset and its size in FaultTests belong together.
constexpr size_t kPowerText = 23098, kBatteryText = 23123, kRotationText = 23148, kAudioCurrentText = 23180;
constexpr size_t kIntrusionText = 23212, kRectifierText = 23239, kSyncText = 23272, kSpare1Text = 23297;
constexpr size_t kAudioAText = 23324, kAudioBText = 23356, kChargerText = 23388, kLocalActivationText = 23413;
constexpr size_t kCurrentFunction = 23440, kAmpFailPercent = 24856, kFailedToSound = 24857;
constexpr size_t kSpeakerInputs = 25902, kSdCard1 = 26036, kSdCard2 = 26040;
constexpr size_t kDigitalRadioAudio = 26676, kDigitalRadioPower = 26772, kMotorFuse1 = 26821, kMotorFuse2 = 26822;
constexpr size_t kBitFailure = 27001, kFirePanel = 27308, kNxbruInputs = 27326, kLineFault = 27800;
constexpr size_t kChannelStatus = 27818;

// Station condition raised or cleared by each event.
uint32_t ConditionOf(uint32_t event) {
  // A loss and its recovery map to the same bit, which lets a clear event find the alarms its
  // raise event could have raised. Handle asks only for raise and clear events, so the 0 is not
  // used as a mask there.
  switch (event) {
    case kAlarmEventWatchdogBack:
    case kAlarmEventWatchdogLost: return kConditionWatchdog;
    case kAlarmEventIoBoardBack:
    case kAlarmEventIoBoardFailed: return kConditionIoBoard;
    case kAlarmEventIpServerLost:
    case kAlarmEventIpServerBack: return kConditionIpServer;
    case kAlarmEventNq4100Lost:
    case kAlarmEventNq4100Back: return kConditionNq4100;
    case kAlarmEventSkyWaveLost:
    case kAlarmEventSkyWaveBack: return kConditionSkyWave;
    case kAlarmEventCellModemLost:
    case kAlarmEventCellModemBack: return kConditionCellModem;
    default: return 0;
  }
}
// These three tests use literal event numbers; if an event is renumbered or added, they have to
// follow. Out-of-sync and activation events are handled separately.
bool IsRaiseEvent(uint32_t e) { return e == 2 || e == 5 || e == 8 || e == 9 || e == 10 || e == 11; }
bool IsClearEvent(uint32_t e) { return e == 1 || e == 4 || e == 12 || e == 13 || e == 14 || e == 15; }
bool IsRtuEvent(uint32_t e) { return e == 0 || e == 3 || e == 7; }

// The fault tests of one RTU for one definition.
class FaultTests {
 public:
  // Keeps references only, so the definition, record and entry must outlive the object; Handle
  // uses it as a temporary within one statement.
  FaultTests(const SystemAlarmDefinition& def, const RtuRecord& rtu, uint32_t event, SystemAlarmRtuEntry& entry)
      : def_(def), rtu_(rtu), event_(event), entry_(entry) {}

  // The unit type selects the tests, and the communication and last-activation tests then run for
  // every type. The NXBRU type must be compared first, because its name would also satisfy the
  // wider Contains test of the second branch.
  void Run() {
    const std::string type = RtuUnitType(rtu_);
    if (type == "Orvalent-NXBRU") {
      Test(0, kFaultAudioCurrent, [&] { return Text(kAudioCurrentText, 28) == "Fail"; });
      for (int i = 1; i <= 16; ++i) {
        Test(InputFaultWord(i), InputFaultBit(i), [&] {
          // Inputs lie 18 bytes apart, so input 3 is read at 27326 + 36 = 27362; only bit 0 is the
          // level.
          const uint8_t level = RtuByte(rtu_, kNxbruInputs + 18 * (i - 1)) & 1;
          // The input is in fault when its level equals its polarity: with the default 0 a low
          // level is the fault, with 1 a high one.
          return level == Polarity(i);
        });
      }
    } else if (Contains(type, "Orvalent") || type == "LN300") {
      Test(0, kFaultAudioCurrent, [&] { return Text(kAudioCurrentText, 28) == "Fail"; });
      const int inputs = type == "Orvalent-NX" || type == "Orvalent-PA" ? 6 : 4;
      for (int i = 1; i <= inputs; ++i) {
        // Here any nonzero byte is a fault, without polarity, and the inputs lie 21 bytes apart.
        Test(0, InputFaultBit(i), [&] { return RtuByte(rtu_, kSpeakerInputs + 21 * (i - 1)) != 0; });
      }
    } else if (type == "DIV-800") {
      Test(0, kFaultPower, [&] { return RtuU32(rtu_, kDigitalRadioPower) != 0; });
      Test(0, kFaultAudioCurrent,
           [&] { return RtuU32(rtu_, kDigitalRadioAudio) != 0 && RtuByte(rtu_, kCurrentFunction) != 255; });
    } else if (Contains(type, "BASE")) {
      Test(0, kFaultOutOfSync, [&] { return Text(kSyncText, 25) == "Fail"; });
    } else {
      SirenControllerTests();
    }
    Test(0, kFaultCommFail, [&] { return Text(kCommStatus, 9) == "Alarm"; });
    // Channel states are examined only for a communication event; on other events the bit keeps
    // its earlier value.
    if (event_ == kAlarmEventRtuComm) Test(1, kFault2ChannelCommFail, [&] { return ChannelInFault(); });
    Test(0, kFaultLastActivation, [&] {
      const BaseRecord* base = Settings();
      // The station setting must be on; without a settings record the test finds nothing.
      return base != nullptr && base->failedToSoundCheck == 1 && RtuByte(rtu_, kFailedToSound) != 0;
    });
  }

 private:
  void SirenControllerTests() {
    // A power-up comes from the event, not from a field of the record, so the check itself is
    // constant and only the fault mask can reject it.
    if (event_ == kAlarmEventPowerUp) Test(0, kFaultPowerUp, [] { return true; });
    Test(0, kFaultPower, [&] { return Text(kPowerText, 25) == "Fail"; });
    Test(0, kFaultBattery, [&] { return Text(kBatteryText, 25) == "Fail"; });
    Test(0, kFaultAudioCurrent, [&] { return Text(kAudioCurrentText, 28) == "Fail"; });
    Test(0, kFaultOutOfSync, [&] { return Text(kSyncText, 25) == "Fail"; });
    // The sense is reversed compared with the other texts: "Pass" is what counts as the fault.
    Test(0, kFaultLocalActivation, [&] { return Text(kLocalActivationText, 26) == "Pass"; });
    Test(0, kFaultIntrusion, [&] { return Text(kIntrusionText, 27) == "Open"; });
    Test(0, kFaultRotation, [&] { return Text(kRotationText, 28) == "Fail"; });
    const uint8_t model = RtuByte(rtu_, kModelCode);
    // The same text field means a rectifier fault on model 16 and a pressure fault on model 2.
    Test(0, kFaultRectifier, [&] { return model == 16 && Text(kRectifierText, 29) == "Fail"; });
    Test(0, kFaultPressure, [&] { return model == 2 && Text(kRectifierText, 29) == "Fail"; });
    Test(0, kFaultCharger, [&] { return model == 52 && Text(kChargerText, 25) == "Fail"; });
    Test(0, kFaultMotorFuse, [&] { return RtuByte(rtu_, kMotorFuse1) != 0 && RtuByte(rtu_, kMotorFuse2) != 0; });
    // Only models 4 to 11 and 26 to 48 have the tests below. Model 52 is outside both ranges,
    // which is why its charger is tested above.
    if (!((model >= 4 && model <= 11) || (model >= 26 && model <= 48))) return;
    Test(0, kFaultCharger, [&] { return Text(kChargerText, 25) == "Fail"; });
    Test(0, kFaultSpare1, [&] { return Text(kSpare1Text, 27) == "Fail"; });
    Test(0, kFaultFirePanel, [&] { return RtuByte(rtu_, kFirePanel) != 0; });
    Test(0, kFaultAudioA, [&] { return Text(kAudioAText, 28) == "Fail"; });
    Test(0, kFaultAudioB, [&] { return Text(kAudioBText, 28) == "Fail"; });
    Test(0, kFaultBuiltInTest,
         [&] { return RtuByte(rtu_, kBitCapability) != 0 && RtuByte(rtu_, kBitFailure) != 0; });
    // The amplifier test is enabled by its threshold alone.
    if (def_.ampFailPercent >= 1 &&
        static_cast<int64_t>(RtuSignedByte(rtu_, kAmpFailPercent)) >= static_cast<int64_t>(def_.ampFailPercent)) {
      // With a threshold of 10, a value of 10 is a fault and 9 is not; a threshold of 0 skips the
      // test. Found is called directly because the fault mask has no say here.
      Found(0, kFaultAmplifier);
    }
    Test(1, kFault2SdCard, [&] { return RtuByte(rtu_, kSdCard1) != 0 && RtuByte(rtu_, kSdCard2) != 0; });
    Test(1, kFault2LineFault, [&] { return RtuByte(rtu_, kLineFault) != 0; });
  }

  bool ChannelInFault() const {
    const BaseRecord* base = Settings();
    if (base == nullptr) return false;
    for (int ch = 0; ch < 4; ++ch) {
      const uint8_t mode = base->channels[ch].mode;
      // Channels in mode 0 or 8 are not judged.
      if (mode == 0 || mode == 8) continue;
      const uint8_t state = RtuByte(rtu_, kChannelStatus + 18 * ch);
      // A fault needs bit 0x04 set and bit 0x01 clear: 0x04 is a fault, 0x05 is not. The first
      // such channel decides.
      if ((state & 0x04) != 0 && (state & 0x01) == 0) return true;
    }
    return false;
  }

  // rtu.ini "input_polarity<i>" of the RTU: 1 when it reads 1.
  uint8_t Polarity(int i) const {
    char16_t key[32];
    platform::FormatWTo(key, sizeof key, u"input_polarity%d", i);
    char16_t value[256];
    // Only the exact text "1" gives 1; anything else gives 0. The file is read only for inputs
    // selected in the fault mask, since Test runs the check last.
    ReadRtuIni(RtuNumber(rtu_), key, value, sizeof value, u"0");
    return std::u16string_view(value) == u"1" ? 1 : 0;
  }

  std::string Text(size_t offset, size_t size) const { return RtuText(rtu_, offset, size); }

  template <typename Check>
  void Test(int word, uint32_t bit, Check check) {
    const uint32_t mask = word == 0 ? def_.faultMask : def_.faultMask2;
    // The mask is consulted first, so a fault the definition does not select costs no evaluation
    // and leaves no trace.
    if ((mask & bit) != 0 && check()) Found(word, bit);
  }
  // Bits are only added. A fault that has gone keeps its bit and kEntryInFault until the alarm is
  // reset, while kEntryCounts is worked out anew at each evaluation of the RTU.
  void Found(int word, uint32_t bit) {
    (word == 0 ? entry_.faults : entry_.faults2) |= bit;
    entry_.entryFlags |= kEntryCounts | kEntryInFault;
  }

  const SystemAlarmDefinition& def_;
  const RtuRecord& rtu_;
  uint32_t event_;
  SystemAlarmRtuEntry& entry_;
};

bool Active(const SystemAlarmStatus& status) { return (status.stateFlags & kStateActive) != 0; }
bool AutoReset(const SystemAlarmDefinition& def) { return def.resetMinutes == kResetAuto; }

// Whether the RTU takes part in the definition: watched, and neither out of
// service nor one way.
bool RtuConcerned(const SystemAlarmDefinition& def, uint32_t number) {
  // The number must be 1 to 512, which Handle checks before calling. The selection is tested
  // first, so the configuration is read only for watched RTUs.
  if ((def.rtuSelection[number - 1][0] & 1) == 0) return false;
  char16_t mode[256];
  AccessRtuConfigIni(0, number, u"CommunicationMode", mode, 512);
  const std::u16string_view m(mode);
  return m != u"1" && m != u"2";
}

// kNext drops whatever was changed in the status in memory, kStore has it written, and kNoRecord
// ends the whole evaluation.
enum class Outcome { kNext, kStore, kNoRecord };

// Shared by all alarms of one event; popup stays set once any raised alarm asks for it.
struct Evaluation {
  const RtuRecord* rtu;
  uint32_t event;
  uint32_t functionCode;
  bool popup = false;
};

// Raises the alarm unless it is active and does not regenerate.
Outcome Raise(const SystemAlarmDefinition& def, SystemAlarmStatus& status, uint32_t i, Evaluation& e,
              bool& raisedNow) {
  if (Active(status) && (def.options & kOptionRegenerate) == 0) return Outcome::kNext;
  RaiseSystemAlarm(def, status, i);
  raisedNow = true;
  if (def.options & kOptionAutoPopup) e.popup = true;
  return Outcome::kStore;
}

Outcome Handle(const SystemAlarmDefinition& def, SystemAlarmStatus& status, uint32_t i, Evaluation& e,
               bool& raisedNow) {
  const uint32_t event = e.event;
  if (IsRaiseEvent(event)) {
    const uint32_t bit = ConditionOf(event);
    if ((def.conditionMask & bit) == 0) return Outcome::kNext;
    // The bit is set before the raise because the notice names its faults from the status.
    status.activeConditions |= bit;
    return Raise(def, status, i, e, raisedNow);
  }
  if (event == kAlarmEventOutOfSync) {
    // This event is selected by the fault mask, not the condition mask, although it is recorded as
    // a condition.
    if ((def.faultMask & kFaultOutOfSync) == 0) return Outcome::kNext;
    status.activeConditions |= kConditionOutOfSync;
    return Raise(def, status, i, e, raisedNow);
  }
  if (IsClearEvent(event)) {
    // Only an active Auto alarm follows the recovery; Timed and manual alarms stay as they are.
    if ((def.conditionMask & ConditionOf(event)) == 0 || !Active(status) || !AutoReset(def)) return Outcome::kNext;
    // Both records are passed so that the reset works on the loop's copy. Were it to store its
    // own, the loop would write the old state over it.
    ResetSystemAlarm(i, &def, &status);
    return Outcome::kStore;
  }
  if (event == kAlarmEventActivation) {
    const uint32_t f = e.functionCode;
    // Three function codes are conditions of their own. The others are looked up by number: code
    // 12 needs activationFlags[12].
    const uint32_t bit = f == 253   ? kConditionCancel
                         : f == 254 ? kConditionMasterReset
                         : f == 255 ? kConditionQuietTest
                                    : 0;
    if (bit != 0) {
      if ((def.conditionMask & bit) == 0) return Outcome::kNext;
      status.activeConditions |= bit;
    } else {
      // The range test must stay in front, as it keeps the code inside the table; codes from 50 to
      // 252 raise nothing.
      if (f >= 50 || def.activationFlags[f] == 0) return Outcome::kNext;
      status.activationHits[f] = 1;
    }
    return Raise(def, status, i, e, raisedNow);
  }
  if (!IsRtuEvent(event)) return Outcome::kNext;

  if (e.rtu == nullptr) return Outcome::kNoRecord;
  const uint32_t number = RtuNumber(*e.rtu);
  if (number < 1 || number > 512 || !RtuConcerned(def, number)) return Outcome::kNext;
  SystemAlarmRtuEntry& entry = status.rtuEntries[number - 1];
  // A power-up stays counted until the alarm is reset.
  entry.entryFlags = static_cast<uint8_t>((entry.entryFlags & ~kEntryCounts) |
                                          ((entry.faults & kFaultPowerUp) != 0 ? kEntryCounts : 0));
  // Sets kEntryCounts again if a selected fault is still present, so the flag had to be cleared
  // before this call.
  FaultTests(def, *e.rtu, event, entry).Run();
  uint32_t count = 0;
  // The other RTUs count with the result of their own last evaluation. With a threshold of 3 and
  // two counted already, this RTU raises the alarm as the third; when it recovers, the count of 2
  // resets an Auto alarm.
  for (const SystemAlarmRtuEntry& other : status.rtuEntries) count += (other.entryFlags & kEntryCounts) != 0;
  // A threshold of 0 keeps RTU faults from ever raising the alarm.
  if (def.siteThreshold < 1 || count < def.siteThreshold) {
    if (Active(status) && AutoReset(def)) ResetSystemAlarm(i, &def, &status);
  } else if (!Active(status) || (def.options & kOptionRegenerate) != 0) {
    RaiseSystemAlarm(def, status, i);
    raisedNow = true;
    if (def.options & kOptionAutoPopup) e.popup = true;
  }
  // Stored even when nothing was raised, because the next RTU event counts from this entry. That
  // is why the raise above does not go through Raise, which may return kNext.
  return Outcome::kStore;
}

}  // namespace

// Returns true once the loop and the refresh are done, also when no alarm changed; false when no
// alarm is defined, the record is absent or a file operation on the status fails.
bool CheckSystemAlarms(const RtuRecord* rtu, uint32_t event, uint32_t functionCode) {
  const uint32_t count = SystemAlarmCount.load();
  if (count == 0) return false;
  // Held until the return, so that reading, changing and writing a status is one step for other
  // users of the lock.
  platform::CriticalSectionLock hold(SystemAlarmLock);
  const std::string defPath = SystemAlarmDefinitionsPath();
  const std::string statusPath = SystemAlarmStatusPath();
  // A missing status file is created empty here and gets its zeroed records from the size check
  // below.
  if (!platform::FileExists(defPath) || !platform::CreateEmptyFileIfMissing(statusPath)) {
    LogError("File error", __LINE__, kModule);
    return false;
  }
  // A status file that does not match the definitions is rebuilt zeroed.
  const size_t statusBytes = static_cast<size_t>(count) * kSystemAlarmStatusSize;
  if (platform::FileSize(statusPath) != static_cast<int64_t>(statusBytes)) {
    // Rebuilding discards all earlier states: every alarm starts inactive with no counted RTUs.
    if (!platform::WriteFileAtomic(statusPath, std::string(statusBytes, '\0'))) {
      LogError("File error", __LINE__, kModule);
      return false;
    }
  }

  Evaluation e{rtu, event, functionCode};
  auto def = std::make_unique<SystemAlarmDefinition>();
  auto status = std::make_unique<SystemAlarmStatus>();
  for (uint32_t i = 0; i < count; ++i) {
    if (!ReadAlarmRecord(defPath, i, def.get(), kSystemAlarmDefinitionSize)) {
      LogError("File error", __LINE__, kModule);
      // Leaves the loop only, so alarms already handled still reach the windows and indicators.
      break;
    }
    if ((def->options & kOptionOutOfService) != 0) continue;
    // The buffer is reused for each alarm; zeroing it keeps the previous alarm's state out if the
    // read below brings nothing.
    std::memset(status.get(), 0, sizeof *status);
    ReadAlarmRecord(statusPath, i, status.get(), kSystemAlarmStatusSize);
    bool raisedNow = false;
    const Outcome outcome = Handle(*def, *status, i, e, raisedNow);
    // Needs only the event and the missing record, so the first alarm in service ends the
    // evaluation before anything is stored.
    if (outcome == Outcome::kNoRecord) return false;
    if (outcome == Outcome::kNext) continue;
    if (!WriteAlarmRecord(statusPath, i, status.get(), kSystemAlarmStatusSize)) {
      LogError("File error", __LINE__, kModule);
      return false;
    }
    // Published after the write, so that a receiver can already find the alarm active in the file.
    // A reset publishes by itself and does not come through here.
    if (raisedNow) {
      SystemAlarmRaisedForClients.store(true);
      PublishSystemAlarm(i, 5, *def);
    }
  }

  if (e.popup) {
    // Posted, so the window opens later from the message queue and not while the lock is held.
    // Several raised alarms lead to one popup.
    if (MainWindow != nullptr) PostMessage(MainWindow, WM_COMMAND, kMenuSystemAlarm, 0);
    SystemAlarmPopupPending = 1;
  } else {
    const HWND window = SystemAlarmWindow.load();
    if (window != nullptr && IsWindow(window)) PostMessage(window, WM_USER + 1, 0, 0);
  }
  // Comes after the loop so that relays and status bar reflect the stored state of all alarms and
  // change once per event.
  RefreshSystemAlarmIndicators();
  return true;
}
