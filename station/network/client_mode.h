// Client mode: a client station logs in to its server station at start,
// downloads the server's records and files into its mirrors and data folder,
// and then refreshes them on main-window timer 12. Everything runs on the UI
// thread; each link command blocks it for at most the link's time-outs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/messages.h"

// serverIP.dat of the templates folder: the server station and the refresh
// period the login dialog last took.
inline constexpr char kServerIpFileName[] = "serverIP.dat";
#pragma pack(push, 1)
struct ServerIpFile {
  char serverName[100];  // name or dotted address, NUL-padded
  char refreshText[4];   // seconds as decimal text, NUL-terminated
};
#pragma pack(pop)
static_assert(sizeof(ServerIpFile) == 104);
static_assert(offsetof(ServerIpFile, refreshText) == 100);
inline constexpr char kDefaultRefreshText[] = "10";

// The refresh period as text (at most 3 digits) and as a number of seconds
// (0 when the text is not a positive number).
extern char ClientRefreshText[4];
extern uint32_t ClientRefreshSeconds;
// 1 when the login dialog's "Download Maps" was checked.
extern uint8_t ClientDownloadMaps;
// 1 while the last refresh tick saw a failed command (LinkErrorFlag): part 1
// of the status bar then shows the server link, not the Demo Mode blink.
extern std::atomic<uint8_t> ClientDisconnected;
// The refresh step of the next tick, 0..7.
extern int8_t ClientRefreshStep;

// The path of serverIP.dat.
std::string ServerIpFilePath();
// Creates serverIP.dat with an empty name and "10" when it does not exist,
// else reads it; then ClientServerName, ClientRefreshText and
// ClientRefreshSeconds hold its texts. False when the file could be neither
// read nor created (the globals then hold the defaults).
bool LoadServerIpFile();
// The seconds of a refresh text: its number when positive, else 0.
uint32_t RefreshSecondsOf(const char* text, size_t size);
// Timer 12's period for a refresh period: five steps per period
// (seconds x 1,000 / 5 ms), never below 1,000 ms, so that a refresh text of
// 0, a letter or 1 cannot make the client ask its server without pause.
inline constexpr uint32_t kMinClientPollPeriodMs = 1000;
uint32_t ClientPollPeriodMs(uint32_t refreshSeconds);

// What the login dialog took (8-bit Windows-1252 texts).
struct ClientLoginEntry {
  std::string server;    // at most 99 characters kept
  std::string password;  // at most 19 characters kept
  std::string refresh;   // at most 3 characters kept
  bool downloadMaps = false;
};
// The dialog's "Login": the password into passwordBuffer (char[20]), the
// server and refresh texts into ClientServerName and ClientRefreshText (and
// the seconds), the check box into ClientDownloadMaps, and both texts back
// into the existing serverIP.dat in place.
void AcceptClientLogin(const ClientLoginEntry& entry, char* passwordBuffer);

// Runs the login dialog (32195) modally over owner with passwordBuffer as the
// password's buffer: 1 after "Login" (which called AcceptClientLogin), 0 when
// closed. The network windows install it at start-up; without one (a
// headless run) the login is abandoned.
using ClientLoginDialogRunner = int32_t (*)(HWND owner, char* passwordBuffer);
void SetClientLoginDialogRunner(ClientLoginDialogRunner runner);
// Points the shell's own work records into the mirrors (login step 8); the
// shell installs it at start-up.
void SetClientMirrorRecordsUser(void (*useMirrors)());
// Plays client mode's sounds: "Notify.wav" of the media folder, or the event
// sounds "alarm" and "incoming". Tests install a recorder; null restores the
// station's player.
void SetClientSoundPlayer(void (*play)(const char* sound));

// Logs in to the server station and downloads its data: 1 logged in, 0 not
// (cancelled, or no answer to "Get Base"); the main window then quits.
int32_t ClientLogin(HWND mainWindow);
// Timer 12: one refresh step per tick, then part 1 of the status bar.
void ClientPollTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
