/*
 * Turns one activation request into all that the station does for it. ActivateRecord first works
 * through its refusals and questions, which leave the queue and the repeat alone, then arms the
 * repeat and takes one of three roads: forward to the server station, hand to the peer, or carry
 * it out here. On the third road DestinationWalk turns the destinations into frames, sign
 * messages, poll targets and audio targets. The order there is fixed: the IP lists and
 * ActivationRtuMap are cleared, the walk fills them, and SendAnnouncementAudio follows because it
 * waits for the walk's frames and reads its audio list.
 */
#include "station/activation/activate_record.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/activation/function_codes.h"
#include "station/activation/hotkey_forwarding.h"
#include "station/activation/side_output_services.h"
#include "station/activation/sign_senders.h"
#include "station/activation/site_numbers.h"
#include "station/activation/zones.h"
#include "station/core/base_record.h"
#include "station/core/main_window_controls.h"
#include "station/core/channel_settings.h"
#include "station/core/error_log.h"
#include "station/core/event_sounds.h"
#include "station/core/link_command.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/core/window_helpers.h"
#include "station/link/channel_ports.h"
#include "station/link/link_records.h"
#include "station/link/neighbour_services.h"
#include "station/link/outgoing_queue.h"
#include "station/link/polling.h"
#include "station/link/rtu_commands.h"
#include "station/logs/notice_services.h"
#include "station/logs/io_board_services.h"
#include "station/logs/system_log.h"
#include "station/core/rtu_ini.h"
#include "station/core/timer_wait.h"

RepeatActivationRecord RepeatActivation;
RtuBitMap ActivationRtuMap;

namespace {

constexpr uint8_t kAnnouncePayload = 4;  // kind 4, PA arm
constexpr uint32_t kEventActivation = 16;
constexpr uint8_t kSubCodeTones = 252;

bool FieldEmpty(const char* field) { return field[0] == '\0'; }

const char16_t* Text(int slot) { return u_strings[slot]; }

// The unit type of RTU n; empty when its record cannot be read.
std::string UnitTypeOf(uint32_t number) {
  auto rec = std::make_unique<RtuRecord>();
  if (!ReadRtu(number, *rec)) return {};
  return platform::FieldText(rec->unitType, sizeof rec->unitType);
}

// The first name matches anywhere in the type, so Orvalent-S2 and Orvalent-NX both pass, while
// YDNT-B must be the whole string. The empty type of an unreadable record fails both tests.
bool IsOrvalentOrYdnt(const std::string& type) {
  return type.find("Orvalent") != std::string::npos || type == "YDNT-B";
}

void WaitForQueueToSettle() { WaitForQuietLink(60, kAnnouncementWaitLimitMs); }

// A 0 marks a free slot. ActivateRecord zeroes the list before the walk, so an entry other than 0
// was put there for the activation in hand.
bool IpAudioListEmpty() {
  return std::all_of(std::begin(IpLinkAudioDestinationList), std::end(IpLinkAudioDestinationList),
                     [](uint16_t n) { return n == 0; });
}

// The progress list (1212) of the window the activation came from.
void AddProgressLine(HWND parent, const char16_t* text) {
  if (parent == nullptr) return;
  // A parent that is neither of these two windows matches nothing, and the line is dropped.
  for (LinkWindow window : {LinkWindow::kHotKeys, LinkWindow::kManualActivation}) {
    if (LinkWindowHandle(window) == parent) AppendProgressLine(window, text);
  }
}

// One pass of the routine over a record's destinations, on a server station.
class DestinationWalk {
 public:
  // Settings and channel states are read once here, so all destinations of one activation are
  // treated under the same conditions. The record is kept by reference and must outlive the walk.
  // A poll-only code turns the follow-up poll on even when the record lacks the auto-poll flag.
  DestinationWalk(const ActivationRecord& rec, const BaseRecord& settings, const FunctionMapping& mapping,
                  uint32_t hold)
      : rec_(rec),
        sign_(rec.sign),
        code_(mapping.code),
        audio_(mapping.audio),
        hold_(hold),
        base_(GroupAddressBase),
        f16_(rec.flags & kActivationRepeatAllCall),
        peer_(settings.voiceRepeater),
        dynamicZoning_(settings.dynamicZoning != 0),
        ipLink_(HasIpLinkChannel()),
        dataChannel_(HasRtuDataChannel()),
        autoPoll_((rec.flags & kActivationAutoPoll) != 0 || mapping.code == kSentPollOnly) {}

  // Dynamic Zoning takes two passes: OneRtu must know at the first single RTU whether a second
  // will come. With RTUs 3 and 10 the count is 2, so OneRtu just collects both and DynamicGroup
  // sends one frame once the loop has completed the map. Without Dynamic Zoning the count stays 0
  // and the group frame is never sent.
  void Run() {
    const uint32_t count = CountDestinations(rec_);
    if (dynamicZoning_) {
      for (uint32_t i = 0; i < count; ++i) singles_ += rec_.destinations[i].kind == kDestinationRtu ? 1 : 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
      const ActivationDestination& d = rec_.destinations[i];
      switch (d.kind) {
        case kDestinationRtu:
          OneRtu(d.value);
          break;
        case kDestinationAllCall:
          AllCall();
          break;
        case kDestinationZoneA:
        case kDestinationZoneB:
          Zone(d.value);
          break;
        default:
          break;  // other kinds are skipped
      }
    }
    if (singles_ > 1) DynamicGroup();
  }

 private:
  bool Audio() const { return audio_ != AudioMode::kNone; }
  // Address of the voice repeater station: setting 3 gives 902. The callers ask for it only when
  // the setting is above 0.
  uint32_t Peer() const { return 899 + static_cast<uint32_t>(peer_); }

  // Group sends pass synthetic 1 and their member map, also when Dynamic Zoning is off; a single
  // RTU and the all-call pass 0 and no map.
  void Announce(uint32_t destination, uint32_t synthetic, const RtuBitMap* map) {
    SendRtuData(static_cast<int32_t>(destination), &kAnnouncePayload, 1, synthetic, map);
  }

  // There is one shared request, so with several destinations the mode of the last one stands.
  // Mode 1 goes with the list of numbers, mode 0 with the all-call. A poll-only request waits 1
  // second and leaves publishPending as it was.
  void ArmFollowUpPoll(uint32_t mode) {
    if (code_ == kSentPollOnly) {
      StandingPollRequest.followUpSeconds = 1;
    } else {
      // The hold is 20 or 60, so it fits the signed byte.
      StandingPollRequest.followUpSeconds = static_cast<int8_t>(hold_);
      StandingPollRequest.publishPending = 1;
    }
    StandingPollRequest.followUpHold = StandingPollRequest.followUpSeconds;  // each frame sent restores it
    StandingPollRequest.mode = mode;
    StandingPollRequest.serverPolls = 1;
  }

  // The record holds the number as shown to the operator, so it is translated first and everything
  // after uses the actual number. A lone RTU under Dynamic Zoning also takes the ordinary road to
  // its own address.
  void OneRtu(uint32_t value) {
    const uint32_t n = ActualSiteNumberOf(value);
    // Only a configured RTU is a single target: a number past the RTU count
    // reaches no unit, and one in the group range would address a whole group.
    if (n == 0 || n > RtuCount || IsGroupAddress(n)) return;
    // Nothing is sent here for two or more singles. The number goes into the poll list, the map
    // and the IP lists, and DynamicGroup later sends for all of them at once.
    if (dynamicZoning_ && singles_ > 1) {
      AddActivationTarget(n);
      RtuBitMapSet(ActivationRtuMap, n);
      if (ipLink_ && Audio()) AddIpAudioDestination(n);
      if (ipLink_) AddIpDataDestination(n);
    } else if (code_ == kSentSignTimeSync) {
      SendSignTimeSync(n, 0);
    } else if (code_ != kSentPollOnly) {
      // A function without audio goes out under its mapped code. When audio follows, the unit gets
      // function 1 sent one way instead, and the code itself is not sent.
      if (!Audio()) SendMessageActivation(code_, n, rec_.voiceMessages, f16_, 0, nullptr);
      SendSignMessage(n, &sign_, 0, nullptr);
      if (Audio()) {
        const std::string type = UnitTypeOf(n);
        // Wave files and text-to-speech never get here with a voice repeater set, because
        // ActivateRecord hands those to the peer station before any walk. Other audio functions
        // do, and then every unit type gets the activation frame.
        if (peer_ > 0) {
          AddIpAudioDestination(Peer());
          AddIpAudioDestination(n);
          SendActivation(1, n, 0, 1);
          if (IsOrvalentOrYdnt(type)) Announce(n, 0, nullptr);
        } else {
          // Without a repeater an Orvalent-S2 gets no activation, just the PA arm over the IP
          // link. An Orvalent-NX gets both, and so does a YDNT-B; other types get the activation
          // alone.
          if (type.find("Orvalent") == std::string::npos || type == "Orvalent-NX") SendActivation(1, n, 0, 1);
          if (ipLink_ && IsOrvalentOrYdnt(type)) Announce(n, 0, nullptr);
        }
      }
    }
    // Kept outside the branches above, because a poll-only request sends no frame and still has to
    // arm the poll. A number already added for the group is not stored twice.
    if (autoPoll_) {
      ArmFollowUpPoll(1);
      AddActivationTarget(n);
    }
  }

  // One frame to the group base serves all units, yet with a voice repeater each RTU from 1 to
  // RtuCount is entered in the audio list by number. The poll is armed with mode 0 and no numbers
  // are added to its list.
  void AllCall() {
    if (code_ == kSentSignTimeSync) {
      SendSignTimeSync(base_, 0);
    } else if (code_ != kSentPollOnly) {
      if (!Audio()) SendMessageActivation(code_, base_, rec_.voiceMessages, f16_, 0, nullptr);
      SendSignMessage(base_, &sign_, 0, nullptr);
      if (Audio()) {
        if (peer_ > 0) {
          AddIpAudioDestination(Peer());
          for (uint32_t i = 1; i <= RtuCount; ++i) AddIpAudioDestination(i);
          SendActivation(1, base_, 0, 1);
          Announce(base_, 0, nullptr);
        } else {
          if (dataChannel_) SendActivation(1, base_, 0, 1);
          if (ipLink_) Announce(base_, 0, nullptr);
        }
      }
    }
    if (autoPoll_) ArmFollowUpPoll(0);
  }

  // The activation of a group address when audio follows.
  void GroupAudioActivation(uint32_t address, const RtuBitMap& map) {
    // Under Dynamic Zoning the frame has to carry the member map, which SendActivation has no
    // argument for. Without it the group address alone names the units and the map goes unused.
    if (dynamicZoning_) {
      SendMessageActivation(1, address, rec_.voiceMessages, f16_, 1, &map);
    } else {
      SendActivation(1, address, 0, 1);
    }
  }

  // Zone z is addressed as base + z, so with base 300 zone 3 is 303. Zone 0 is dropped without a
  // word and one past the limit is logged; in both cases the walk goes on with the next
  // destination.
  void Zone(uint32_t z) {
    if (z == 0) return;
    // Only the station's zones: zone.dat holds 1..99, and without Dynamic
    // Zoning the addresses above B + 16 belong to RTUs.
    if (z > ZoneNumberLimit(dynamicZoning_)) {
      // Zone 500 gets the first text under either setting; zone 20 gets the second when Dynamic
      // Zoning is off.
      const std::string why = z > kZoneCount ? std::string("there is no such zone")
                                             : "zones above " + std::to_string(kZonesWithoutDynamicZoning) +
                                                   " need Dynamic Zoning";
      LOG_ERROR(("Zone " + std::to_string(z) + " not activated: " + why).c_str());
      return;
    }
    // Each zone has a map of its own, so its frame cannot carry members of an earlier zone.
    // ActivationRtuMap is left alone, as it holds just the RTUs activated singly.
    RtuBitMap local{};
    for (uint32_t m : ZoneMembers(z)) {
      AddActivationTarget(m);
      RtuBitMapSet(local, m);
      if (ipLink_ && Audio()) AddIpAudioDestination(m);
    }
    const uint32_t address = base_ + z;
    // The activation and sign senders see a null map when Dynamic Zoning is off.
    const RtuBitMap* map = dynamicZoning_ ? &local : nullptr;
    if (code_ == kSentSignTimeSync) {
      SendSignTimeSync(address, 1);
    } else if (code_ != kSentPollOnly) {
      if (!Audio()) SendMessageActivation(code_, address, rec_.voiceMessages, f16_, 0, map);
      SendSignMessage(address, &sign_, 1, map);
      if (Audio()) {
        if (peer_ > 0) {
          AddIpAudioDestination(Peer());
          GroupAudioActivation(address, local);
          Announce(address, 1, &local);
        } else {
          if (dataChannel_) GroupAudioActivation(address, local);
          if (ipLink_) Announce(address, 1, &local);
        }
      }
    }
    if (autoPoll_) ArmFollowUpPoll(1);
  }

  // Must run after the loop in Run, when OneRtu has put every single RTU into ActivationRtuMap.
  // The poll targets were added there too, so only the poll itself is armed here.
  void DynamicGroup() {
    constexpr uint32_t kDynamicZone = 999;
    if (code_ == kSentSignTimeSync) {
      SendSignTimeSync(kDynamicZone, 1);
    } else if (code_ != kSentPollOnly) {
      if (!Audio()) SendMessageActivation(code_, kDynamicZone, rec_.voiceMessages, f16_, 0, &ActivationRtuMap);
      SendSignMessage(kDynamicZone, &sign_, 1, &ActivationRtuMap);
      if (Audio()) {
        if (peer_ > 0) {
          AddIpAudioDestination(Peer());
          SendMessageActivation(1, kDynamicZone, rec_.voiceMessages, f16_, 1, &ActivationRtuMap);
          Announce(kDynamicZone, 1, &ActivationRtuMap);
        } else {
          if (dataChannel_) SendMessageActivation(1, kDynamicZone, rec_.voiceMessages, f16_, 1, &ActivationRtuMap);
          if (ipLink_) Announce(kDynamicZone, 1, &ActivationRtuMap);
        }
      }
    }
    if (autoPoll_) ArmFollowUpPoll(1);
  }

  const ActivationRecord& rec_;
  SignBlock sign_;  // the sign senders write their defaults into this copy
  uint8_t code_;
  AudioMode audio_;
  uint32_t hold_;
  uint32_t base_;
  uint8_t f16_;
  int8_t peer_;
  bool dynamicZoning_;
  bool ipLink_;
  bool dataChannel_;
  bool autoPoll_;
  uint32_t singles_ = 0;
};

// Speaks or names the announcement's WAV file, waits for the queue, sends it.
void SendAnnouncementAudio(HWND parent, const ActivationRecord& rec) {
  std::string path;
  // One file serves both sends below, so its format is settled once, and a radio channel decides
  // it even if an IP link is also present.
  const uint32_t format = HasRadioChannel() ? 8 : 4;
  if (rec.function == kCodeWaveFile) {
    path = platform::FieldText(rec.wavePath, sizeof rec.wavePath);
  } else {
    path = platform::ResolveDataPath(DataFolder, "temp.wav");
    if (platform::FileExists(path)) ::chmod(path.c_str(), 0644);  // an earlier copy may be read-only
    const std::u16string text =
        rec.function == kCodeSpeakNotification
            ? platform::Cp1252ToU16(platform::FieldText(rec.messageText, sizeof rec.messageText))
            : platform::FieldTextU16(rec.speechText, std::size(rec.speechText));
    SpeakTextToWave(text.c_str(), format, path.c_str());
  }
  SetWaitCursor(true);
  // Radio goes first, then IP, each after its own wait: the walk has just queued the arming
  // frames, and they must leave before the audio. The condition that never comes true makes the
  // radio's second run its full length. The IP send is skipped when no unit is in the audio list.
  if (HasRadioChannel()) {
    WaitForQueueToSettle();
    PumpTimersUntil([] { return false; }, 1000, true);  // the radio's 1 s before the audio
    SendWaveFile(parent, path.c_str(), 0, 0, 0);
  }
  if (HasIpLinkChannel()) {
    WaitForQueueToSettle();
    if (!IpAudioListEmpty()) SendWaveFile(parent, path.c_str(), 1, 0, 0);
  }
  SetWaitCursor(false);
}

// The request holds bare pointers into the three local strings, so they must stay alive until
// QueueMassNotification returns. The subject is cut after the conversion to Cp1252, where one
// character is one byte, so the cut cannot split one.
void QueueRecordMassNotification(const ActivationRecord& rec) {
  const std::string text = platform::FieldText(rec.messageText, sizeof rec.messageText);
  const std::string subject = platform::U16ToCp1252(ActivationName(rec)).substr(0, 255);
  const std::string response = platform::FieldText(rec.customResponse, sizeof rec.customResponse);
  const MassNotificationRequest request{0,
                                        static_cast<uint8_t>(rec.priority),
                                        text.c_str(),
                                        subject.c_str(),
                                        rec.recipients,
                                        rec.expiryHours,
                                        rec.noSnooze,
                                        nullptr,
                                        response.c_str()};
  QueueMassNotification(&request);
}

// The follow-up poll's hold: 60 s with a satellite channel or a HAXL*408N
// among RTU records 0..16, else 20 s.
uint32_t FollowUpHold() {
  if (IsChannelModeInUse(kChannelSkyWave)) return 60;
  // The records in one read of rtu.dat (not one opening a record), into
  // records the thread keeps (only whole reads are looked at): 28 KB records
  // made at every activation came from fresh memory.
  constexpr uint32_t kLooked = 17;
  thread_local const std::unique_ptr<RtuRecord[]> recs(new RtuRecord[kLooked]);
  // With 16 RTUs just records 0 to 15 are read, so a leftover record at index 16 has no say. The
  // loop stops at the count of whole reads, because the kept buffer may still hold records of an
  // earlier call.
  const uint32_t whole = read_rtu_each(0, std::min(kLooked, RtuCount), recs.get());
  for (uint32_t i = 0; i < whole; ++i) {
    if (platform::FieldText(recs[i].unitType, sizeof recs[i].unitType) == "HAXL*408N") return 60;
  }
  return 20;
}

// The tone check: 0 when the tone timings are incomplete; else 1, with
// carriesTones set when DTMF digits or an A tone are given.
bool CheckTones(const ActivationRecord& rec, bool& carriesTones) {
  // Cleared first so that every early return leaves it false. Without a Duotone channel the tone
  // fields are ignored, however incomplete they are.
  carriesTones = false;
  if (!HasDuotoneRadioChannel()) return true;
  ToneBlock t = rec.tones;
  t.dtmfDigits[sizeof t.dtmfDigits - 1] = '\0';
  // Each part that is given needs its own timing: digits "123" with a digit time but no gap time
  // are refused. A B tone is checked as well, though on its own it does not count as carrying
  // tones.
  if ((!FieldEmpty(t.dtmfDigits) && (FieldEmpty(t.digitTimeMs) || FieldEmpty(t.gapTimeMs))) ||
      (!FieldEmpty(t.aToneHz) && FieldEmpty(t.aToneSeconds)) ||
      (!FieldEmpty(t.bToneHz) && FieldEmpty(t.bToneSeconds))) {
    return false;
  }
  carriesTones = !FieldEmpty(t.dtmfDigits) || !FieldEmpty(t.aToneHz);
  return true;
}

}  // namespace

namespace {
OperatorCodeDialogRunner g_operatorCodeDialog = nullptr;
}  // namespace

void SetOperatorCodeDialog(OperatorCodeDialogRunner runner) { g_operatorCodeDialog = runner; }

// Uses the registered dialog if there is one; otherwise the text prompt is mapped to the same
// results, a dismissed prompt giving 1 and a password that fails the check 2.
int32_t RunOperatorCodeDialog(HWND parent, uint32_t demoMode) {
  if (g_operatorCodeDialog != nullptr) return g_operatorCodeDialog(parent, demoMode);
  // The prompt has no band to colour.
  const std::u16string caption = platform::FormatW(u"%s %s", Text(390), Text(82));
  std::u16string password;
  if (!platform::PromptText(parent, Text(1073), caption, true, password)) return 1;
  return CheckUserPassword(CurrentUser.name, password.substr(0, 256).c_str()) ? 0 : 2;
}

// A wrong password is reported in a box, a cancelled prompt ends without one, and both return 0
// before the question is asked. Demo Mode changes the colouring here, not the answer.
int32_t ConfirmActivation(HWND parent, std::u16string_view text) {
  const uint32_t demo = IsDemoModeOn() ? 1 : 0;
  if (CurrentUser.flags & kUserActivationPassword) {
    const int32_t result = RunOperatorCodeDialog(parent, demo);
    if (result == 2) platform::MessageBoxU16(parent, Text(1074), Text(32), MB_ICONSTOP | MB_SYSTEMMODAL);
    if (result != 0) return 0;
  }
  // The second button, Cancel, is the default, so pressing Enter out of habit does not activate.
  const UINT style = MB_OKCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2 | MB_TASKMODAL | MB_TOPMOST;
  return ColoredMessageBox(nullptr, text, style, demo ? kColoredBoxDemo : 0) == IDOK ? 1 : 0;
}

// The list fills from the front without gaps, so a duplicate is met before the first free slot.
// With 5 stored, another 5 returns 0 and a 6 takes the second slot. Number 0 is never stored,
// since it equals the free mark.
int32_t AddActivationTarget(uint32_t number) {
  for (uint32_t& slot : StandingPollRequest.numbers) {
    if (slot == number) return 0;
    if (slot == 0) {
      slot = number;
      return 1;
    }
  }
  return 0;
}

// Codes 51 to 60 never need a voice message, and those above are moved down by 10, so code 61 is
// looked up as Code51. If the first destination is a single RTU, that unit alone decides;
// otherwise one matching unit anywhere in the station is enough.
int32_t NeedsVoiceMessage(const ActivationRecord& rec) {
  uint32_t code = rec.function;
  if (code >= 51 && code <= 60) return 0;
  if (code > 60) code -= 10;
  auto rtu = std::make_unique<RtuRecord>();
  const auto voiceCapable = [&](uint32_t number) {
    if (!ReadRtu(number, *rtu)) return false;
    const std::string type = platform::FieldText(rtu->unitType, sizeof rtu->unitType);
    return (!type.empty() && (type[0] == 'T' || type[0] == 'H' || type[0] == 'O')) || type.rfind("YD", 0) == 0;
  };
  // Steps must be numbered without a gap, because the first missing key ends the search.
  // Opcode01=3 and Opcode02=10 are found at step 2.
  const auto hasDynamicVoice = [&](uint32_t number) {
    for (uint32_t step = 1; step <= 20; ++step) {
      const std::u16string key = platform::FormatW(u"Code%02d_Opcode%02d", code, step);
      char16_t value[32] = {};
      ReadRtuIni(number, key.c_str(), value, sizeof value, u"");
      if (value[0] == u'\0') break;
      if (platform::ParseInt(std::u16string_view(value)) == 10) return true;
    }
    return false;
  };
  if (rec.destinations[0].kind == kDestinationRtu) {
    const uint32_t n = ActualSiteNumberOf(rec.destinations[0].value);
    return n != 0 && voiceCapable(n) && hasDynamicVoice(n) ? 1 : 0;
  }
  for (uint32_t n = 1; n <= RtuCount; ++n) {
    if (voiceCapable(n) && hasDynamicVoice(n)) return 1;
  }
  return 0;
}

// Every refusal comes before the old frames are purged, so a return of 0 leaves the queue, the
// repeat and the relays as they were. From the purge on, the record is carried through to the
// publishing.
uint32_t ActivateRecord(HWND parent, const ActivationRecord& request, uint32_t flags) {
  // Work on a sealed copy: a record from outside (a client station, the remote
  // API, a file) may fill entry 255 of its lists or a text field to its last
  // byte, and nothing below or handed on may read past a block's end.
  const KeptActivationRecord sealed(request);
  SealActivationRecord(*sealed);
  const ActivationRecord& rec = *sealed;
  // 1. Tone timings.
  bool carriesTones = false;
  if (!CheckTones(rec, carriesTones)) {
    if (parent != nullptr) platform::MessageBoxU16(parent, Text(1181), Text(32), MB_ICONSTOP);
    return 0;
  }
  // 2. Dynamic-voice units without a voice message.
  if (parent != nullptr && rec.voiceMessages[0] == 0 && NeedsVoiceMessage(rec)) {
    if (platform::MessageBoxU16(parent, Text(907), Text(30), MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) return 0;
  }
  // 3. A name, and a destination, tones or a recipient.
  const std::u16string name = ActivationName(rec);
  // The flags count here, not the destination list: a record with a filled list but none of these
  // bits needs tones or a recipient to pass.
  const uint8_t destinationBits = kActivationHasDestinations | kActivationHasZones | kActivationHasAllCall |
                                  kActivationUnattended;
  if (name.empty() || (!carriesTones && !(rec.flags & destinationBits) && rec.recipients[0].name[0] == '\0')) {
    if (parent != nullptr) {
      platform::MessageBoxU16(parent, Text(973), Text(32), MB_ICONEXCLAMATION | MB_SYSTEMMODAL);
    }
    return 0;
  }
  // 4. Confirmation.
  if (parent != nullptr) {
    const std::u16string text = platform::FormatW(u"%s: %s", Text(358), name).substr(0, 1024);
    if (!ConfirmActivation(parent, text)) return 0;
  }
  // 5. Demo Mode.
  if (IsDemoModeOn() && !(flags & kActivateInDemoMode)) return 0;
  // 6 .. 9.
  PurgeNonActivationFrames();
  // A new activation ends the armed repeat even if it arms none itself. A resend must keep it, or
  // the repetition would stop after one round.
  if (!(flags & kActivateResend)) std::memset(&RepeatActivation, 0, sizeof RepeatActivation);
  if (rec.hotKey >= 1 && rec.hotKey <= kHotKeyCount) DriveHotkeyRelays(rec.hotKey);
  // Used when no settings are loaded: all zero means no voice repeater, no Dynamic Zoning and no
  // repeat interval.
  static const BaseRecord emptySettings{};
  if (ActiveSettings != nullptr) {
    platform::CriticalSectionLock hold(ActiveSettingsLock);
    read_base(&ActiveSettings);
  }
  const BaseRecord& settings = ActiveSettings != nullptr ? *ActiveSettings : emptySettings;
  // 10. The follow-up poll's hold.
  const uint32_t hold = FollowUpHold();
  // 11. Function mapping, sound and repeat.
  const FunctionMapping mapping = MapFunctionCode(rec.function, settings);
  if (mapping.timed) {
    PlayEventSound("activation");
    // A resend plays the sound but must not restart the countdown. With a duration of 180 and an
    // interval of 60, the first run sets secondsLeft to 180 and secondsToNext to 60. Interval 0
    // leaves the rest zero, which means unarmed.
    if (!(flags & kActivateResend)) {
      const FunctionTiming& timing = settings.functionTiming[mapping.code];
      RepeatActivation.interval = timing.reactivationSeconds;
      if (timing.reactivationSeconds != 0) {
        RepeatActivation.secondsLeft = static_cast<int32_t>(timing.durationSeconds);
        RepeatActivation.secondsToNext = timing.reactivationSeconds;
        RepeatActivation.record = rec;
      }
    }
  }

  // Sound, relays and repeat are already done for all three roads, and the publishing below is
  // shared by them too. Only the third road clears the link state and walks the destinations.
  if (IsClientStation) {
    // 12. The server station runs it.
    LinkCommand(kLinkSendActivation, sealed.get());
  } else if (settings.voiceRepeater > 0 && (rec.function == kCodeWaveFile || rec.function == kCodeTextToSpeech)) {
    // 13. The voice repeater station announces it.
    SendHotkeyToPeer(rec);
  } else {
    // 14. Server station.
    SendPauseTicks = 0;
    // Output still on the air is cut off before anything new is queued. A channel may have no
    // port.
    if (IsAudioTransmitting()) {
      for (uint32_t c = 0; c < kChannelCount; ++c) {
        if (auto port = ChannelPort(c)) port->CancelOutput();
      }
    }
    if (carriesTones) {
      StartToneThread(rec.tones);
      LogSystemEvent(kEventActivation, GroupAddressBase, kSubCodeTones, nullptr, 0, 0, nullptr);
      AddProgressLine(parent, Text(90));
    }
    // All of this must be reset before the walk, which fills the IP lists and the map anew;
    // entries of an earlier activation would otherwise receive this one's audio.
    DiscardPendingAudio();
    std::memset(PollReplyState, 0, sizeof PollReplyState);
    std::memset(IpLinkDestinationList, 0, sizeof IpLinkDestinationList);
    std::memset(IpLinkAudioDestinationList, 0, sizeof IpLinkAudioDestinationList);
    ActivationRtuMap = {};
    DestinationWalk(rec, settings, mapping, hold).Run();
    // Has to follow the walk, whose frames arm the units and whose audio list decides whether the
    // IP send takes place.
    if (mapping.audio == AudioMode::kAnnouncement) SendAnnouncementAudio(parent, rec);
    if (rec.recipients[0].name[0] != '\0') QueueRecordMassNotification(rec);
  }
  // 15. Publish.
  PublishTemplateActivation(rec);
  PublishActivation(rec);
  return mapping.duration;
}
