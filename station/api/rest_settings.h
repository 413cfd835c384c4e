// The settings of both REST transports, varnett.ini [rest], as the REST
// settings dialog edits them: read with their defaults (passwords
// deciphered), checked and written back in the dialog's Save order, with the
// REST server stopped first and started again (or, on a client station, the
// file sent to the server station) once every check passed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The client URL the dialog proposes while uri_client is absent.
inline constexpr const char* kDefaultRestClientUrl = "http://127.0.0.1:41288/api/varnettapi/genericpost";

struct RestSettingsForm {
  bool server = false;
  std::string port = "51288";
  std::string uri = "api/varnett";
  std::string username;
  std::string password;  // plain text while in the form
  bool ssl = false;
  bool client = false;
  std::string uriClient = kDefaultRestClientUrl;
  std::string usernameClient;
  std::string passwordClient;  // plain text while in the form
  bool tokenMode = true;       // client_mode "jwt"; false: "ba"
  std::string ossaryId;
  std::string securityCode;
  int32_t loggingMode = 0;     // 0 off, 1 errors, 2 all
};

// The form of the stored settings (each value at most 254 characters).
RestSettingsForm LoadRestSettings();

// Save's checks: a port number 1..65535 (digits only); a client URL with
// "http://" or "https://", a host, and when the host holds ':' a port 1..65535.
bool RestSettingsPortValid(std::string_view port);
bool RestSettingsUrlValid(std::string_view url);

// True when the client would send its user name or password in the clear to
// another computer: a plain http URL whose host is not loopback.
bool RestCredentialsInClear(const RestSettingsForm& form);

enum class RestSaveResult {
  kSaved,           // every key written; the server started or the file sent
  kPortInvalid,     // securitycode and ossaryid written, nothing else
  kUrlInvalid,      // the server's keys written too, none of the client's
  kNotWritten,      // varnett.ini could not be rewritten
};

struct RestSaveOutcome {
  RestSaveResult result = RestSaveResult::kSaved;
  // A password that could not be stored protected: its key kept its stored value.
  bool secretKept = false;
};

// Save: stops the REST server, writes securitycode and ossaryid, checks the
// port, writes the server's keys, checks the client URL, writes the client's
// keys and loggingMode, then on a client station sends varnett.ini to the
// server station (LinkCommand 56) and otherwise starts the REST server when
// it is enabled. The keys of the steps passed before a failing check go out
// in one rewrite of varnett.ini; a whole Save is one rewrite. After a failed
// check the server stays stopped. Passwords are stored enciphered. UI thread.
RestSaveOutcome SaveRestSettings(const RestSettingsForm& form);
