// What the System Alarm Setup dialog edits of one system-alarm definition,
// without the window: the fault-filter items, the site-list entries, and the
// load and save of a definition through a form that holds the dialog's
// control values. UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

struct RtuRecord;

inline constexpr size_t kSystemAlarmFilterItems = 97;

// The word of the definition a fault-filter item sets.
enum class FilterWord : uint8_t { kFaults, kFaults2, kConditions, kActivation };
struct SystemAlarmFilterItem {
  std::u16string text;
  FilterWord word;
  uint32_t bit;  // the bit's value in its word; for kActivation the function index 0..49
};
// The 97 items in list order, with their texts as the station's language and
// settings name them.
std::vector<SystemAlarmFilterItem> SystemAlarmFilterItems();

// One entry of the two site lists.
struct SystemAlarmSite {
  std::u16string text;  // "%03d  %s,  %s": virtual site number, rtu.ini name, unit type
  uint32_t colour;      // text colour 0x00BBGGRR
};
// The text colour of an entry by the unit type.
uint32_t SiteEntryColour(std::string_view unitType);
// The entry of RTU number rtu (1..512) with its record.
SystemAlarmSite SystemAlarmSiteEntry(uint32_t rtu, const RtuRecord& rec);
// The source list: RTUs 1..RtuCount in order, without the group addresses
// 300..316 unless the station uses the extended numbering.
std::vector<SystemAlarmSite> SystemAlarmSourceSites();

enum class SystemAlarmResetMode : uint8_t { kManual, kTimed, kAuto };

// The dialog's controls as values.
struct SystemAlarmForm {
  std::array<bool, kSystemAlarmFilterItems> filter{};
  std::u16string name;       // at most 127 characters are kept
  std::u16string percent;    // "% or more amps fail"
  std::u16string threshold;  // "Number of sites for alarm"
  std::u16string minutes;    // the minutes of Timed
  SystemAlarmResetMode resetMode = SystemAlarmResetMode::kManual;
  bool regenerate = false;
  bool suppressResetNotice = false;
  bool audible = false;
  bool autoPopup = false;
  bool outOfService = false;
  bool statusBar = false;
  std::array<bool, 8> relays{};  // relays 1..8
  bool relay8Offered = true;     // false while the I/O board supervises itself through output 7
  uint32_t priority = 0;         // item index 0..9
  std::vector<SystemAlarmSite> selected;
};

// Fills form from alarm number (1..SystemAlarmCount; 0 gives the blank form).
// 0 done; 1 SystemAlarm.dat cannot be opened; 2 no such alarm or its record
// cannot be read.
int32_t LoadSystemAlarmForm(uint32_t number, SystemAlarmForm& form);

// Saves form as alarm number. 0 done (nothing is written when the record is
// unchanged); 1 refused by a check (the operator is told why, over owner) or
// SystemAlarm.dat cannot be opened; 2 no such alarm or its record cannot be
// read. A changed record is written with its state's RTU entries cleared and
// published: 3 when it went out of service, 1 (with a new event id) when it
// came back into service, else 2.
int32_t SaveSystemAlarmForm(HWND owner, uint32_t number, const SystemAlarmForm& form);
