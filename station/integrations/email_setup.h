// What the Email Setup dialog (147) edits, without the window: the e-mail
// settings of the settings record, [smtp] of varnett.ini and each system
// alarm's e-mail flag in SystemAlarm.dat, loaded into and saved from a form
// that holds the dialog's control values. UI thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "station/logs/event_filter.h"

inline constexpr size_t kMaxEmailRecipients = 20;
inline constexpr size_t kMaxEmailAddressLength = 254;

struct EmailSetupForm {
  std::vector<std::string> recipients;  // in list order (see SortEmailList)
  std::string from;
  std::string server;
  std::string port = "25";  // as typed
  std::string user;
  std::string password;     // plain; stored sealed
  bool authentication = true;
  uint32_t security = 0;    // 0 none, 1 TLS, 2 SSL
  bool mapi = false;
  std::array<bool, kEventFilterItemCount> filter{};
  std::vector<bool> alarms;  // one per system alarm, in file order
  bool noRepeat = false;     // "Do not repeat notifications for existing alarms"
};

enum class EmailSetupResult { kDone, kFileError, kPasswordNotProtected };

// Opening: the settings record read again into the record in use, the
// recipients, [smtp] and each alarm's flag. kFileError ("File error" logged)
// when SystemAlarm.dat can neither be opened nor created.
EmailSetupResult LoadEmailSetup(EmailSetupForm& form);

// Save. kPasswordNotProtected: the password cannot be sealed, nothing is
// written. kFileError ("File error" logged): SystemAlarm.dat can neither be
// opened nor created; base.dat and varnett.ini are not written (the
// recipients and the filter stay in the record in use only). kDone: the
// alarms' flags, [smtp] and the settings record are written, and the changed
// SystemAlarm.dat announced as System Alarm Setup does.
EmailSetupResult SaveEmailSetup(const EmailSetupForm& form);

// Whether an address may be added to a list of listed entries.
enum class AddressCheck { kAccepted, kMaximumExceeded, kInvalid };
AddressCheck CheckNewEmailAddress(size_t listed, std::string_view address);

// Where an address goes in a list kept in ascending order without regard to
// case (after the entries that compare equal).
size_t EmailListPosition(const std::vector<std::string>& list, std::string_view address);
