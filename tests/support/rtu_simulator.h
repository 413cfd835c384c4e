// A simulator of field units (RTUs) for the link's tests: it plays any number
// of RTUs on UDP, on TCP or on a pseudo-terminal (a serial radio channel), with
// the station's link key and security code. It cuts the station's frames out
// of what arrives, deciphers and checks them, and answers as field units do:
// polls with a status reply of the unit's type, activations and other commands
// addressed to one unit with an acknowledgement, and requests of the kinds a
// test gives with the replies it gives. A unit can stay silent, send
// unsolicited status reports, corrupt the CRC or the security code of its
// replies, and reply late (held until the test releases the replies, or after
// a delay). Every socket is bound to 127.0.0.1 at a port the system chooses.
//
// All work runs on one I/O thread; the calls below may come from any thread.
// Waits are real-time with a generous limit; nothing sleeps.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_socket.h"

namespace testing_support {

using SimBytes = std::vector<uint8_t>;

// What the station and its RTUs share.
struct SimLinkSettings {
  std::string keyText;             // "%03u" groups joined by "-" (16 used in legacy mode, 32 in AES mode)
  bool aes = false;                // [encryption] mode "aes"
  uint16_t securityCode = 0;       // the site security code
  uint32_t stationNumber = 901;    // the station's own number: the destination of replies and reports
  uint32_t groupAddressBase = 300; // the all-call address (zones follow it up to +16)
};

// Waits until pred holds, checking it again and again (without sleeping)
// until timeoutMs has passed; its last answer.
bool Eventually(const std::function<bool()>& pred, int timeoutMs = kFixtureWaitMs);

// The key bytes of a key text: the low 8 bits of each decimal group, at most
// maxBytes. Empty when a group is not a decimal number.
SimBytes SimKeyBytes(const std::string& keyText, size_t maxBytes);

// CRC-16/XMODEM.
uint16_t SimCrc16(const uint8_t* bytes, size_t count);

// Enciphers or deciphers a frame body (the bytes between the markers) in place
// with the link cipher: the cyclic 16-byte XOR, or AES-256-CBC from an
// all-zero IV. False when an AES body is not whole blocks or the key is short.
bool SimCipher(const SimLinkSettings& link, SimBytes& body, bool encipher);

// Faults a built frame can carry.
struct SimFrameFaults {
  bool badCrc = false;       // the CRC does not match the frame
  bool badSecurity = false;  // the security code is not the site's
  bool noCipher = false;     // the body is sent without enciphering
};

// A whole frame ("BEG" .. "END") from source to destination with no relays,
// the station's security code, the information field (zero-padded in AES
// mode), its CRC, enciphered between the markers.
SimBytes BuildSimFrame(const SimLinkSettings& link, uint32_t destination, uint32_t source, const SimBytes& info,
                       SimFrameFaults faults = {});

// One frame as the simulator read it.
struct SimFrame {
  bool cipherOk = false;    // the body could be deciphered (AES: whole blocks)
  bool crcOk = false;
  bool addressOk = false;   // an address field of 2 to 11 callsigns
  bool securityOk = false;  // the site's security code
  uint32_t destination = 0;
  uint32_t source = 0;
  std::vector<uint32_t> relays;
  uint16_t securityCode = 0;
  SimBytes info;            // the information field; in AES mode with its zero padding
  SimBytes raw;             // the frame as it arrived, markers included
  uint32_t rtu = 0;         // the simulated RTU it arrived at (0: a shared endpoint)

  bool Valid() const { return cipherOk && crcOk && addressOk && securityOk; }
  uint8_t kind() const { return info.empty() ? 0 : info[0]; }
};

// Reads a body (between the markers) with the link's settings.
SimFrame DecodeSimFrame(const SimLinkSettings& link, const SimBytes& body);

// Cuts frames out of a byte stream: "BEG" or "PXN" starts a frame, "END"
// completes it; bodies of 5 bytes or fewer are dropped.
class SimFrameScanner {
 public:
  // Feeds bytes; returns the complete frames' bodies, each with the raw frame.
  std::vector<std::pair<SimBytes, SimBytes>> Feed(const uint8_t* bytes, size_t count);

 private:
  SimBytes body_;
  uint8_t window_[3] = {0, 0, 0};
  bool inFrame_ = false;
};

// The fields of a siren controller's status reply (kinds 13 and 14).
struct SimStatus {
  uint8_t typeCode = 3;            // unit type code ("KTW 3917")
  uint8_t runningFunction = 255;   // none
  uint8_t lastFunction = 255;      // none since reset
  uint8_t statusA = 0xB7;          // audio A, B and current good, battery good, charger and mains good, door closed
  uint8_t statusB = 0x4E;          // rotation, rectifier, pressure and line good
  uint8_t options = 0;
  uint16_t cancelCount = 0;
  uint16_t alertCount = 0;
  uint8_t firmware[4] = {6, 1, 0, 0};
  bool longForm = false;           // 64 information bytes instead of 25
};

// A status reply of the given kind: the short form (25 bytes) or the long
// form (64 bytes), stamped with the given UTC time (binary minute, hour, day,
// month and year - 2000).
SimBytes BuildStatusReply(uint8_t kind, const SimStatus& status, int64_t utcSeconds);

class RtuSimulator {
 public:
  enum class Transport { kUdp, kTcp, kPty };

  // How one simulated unit behaves.
  struct Behavior {
    SimStatus status;
    bool silent = false;          // reads frames, never answers
    int corruptCrc = 0;           // the next n answers carry a bad CRC (-1: all)
    int corruptSecurity = 0;      // the next n answers carry a wrong security code (-1: all)
    bool holdReplies = false;     // answers wait for ReleaseHeldReplies
    uint32_t replyDelayMs = 0;    // answers go out this much later
    bool ackActivations = true;   // acknowledge commands addressed to this unit
    SimBytes pollReply;           // when not empty: the information field that answers a poll, as given
    // Requests addressed to this unit, by their kind (the first byte of the
    // information field): a kind listed here is answered with these
    // information fields, one reply frame each, in order (and with nothing else).
    std::map<uint8_t, std::vector<SimBytes>> requestReplies;
    // Programming uploads (kind 1): an IP unit's 'Z' pieces carry a message
    // number (other units get 'Z' only for the single message); from its
    // silentFromPiece-th piece on (1 = the first) the unit takes and answers
    // none (0: never).
    bool numberedZ = false;
    uint32_t silentFromPiece = 0;
    // Firmware images ('F' payloads handed over by TakeFirmwarePacket): from
    // this chunk number on the unit takes no packet, the end packet neither
    // (-1: it takes them all).
    int32_t firmwareSilentFromChunk = -1;
    // Digital voice uploads (kind 3: mute flag, number low, high byte): with
    // answerVoiceUploads each is answered with kind 17 and the number, in one
    // byte (voiceOneByte, the older IP speaker units) or two little-endian;
    // while voiceFailures is above 0 (counted down per answer; -1: always)
    // the answer is the failure instead (255, or 0xFFFF).
    bool answerVoiceUploads = false;
    bool voiceOneByte = false;
    int32_t voiceFailures = 0;
    // TCP, with audioBytes above 0: a connection that does not open with a
    // frame marker carries audio (the station's audio client); the unit
    // keeps its bytes (Audio) and, once audioBytes of them have come, closes
    // it without an answer.
    uint32_t audioBytes = 0;
  };

  RtuSimulator(Transport transport, SimLinkSettings link);
  ~RtuSimulator();
  RtuSimulator(const RtuSimulator&) = delete;
  RtuSimulator& operator=(const RtuSimulator&) = delete;

  Transport transport() const { return transport_; }
  // The link settings; a key broadcast the units take changes them (read
  // them only while no frame is in flight).
  const SimLinkSettings& link() const { return link_; }

  // Adds a unit. On UDP and TCP it gets an endpoint of its own and the result
  // is its port; on the pseudo-terminal every unit shares the line (result 0).
  uint16_t AddRtu(uint32_t number, const Behavior& behavior);
  uint16_t AddRtu(uint32_t number);
  // A UDP endpoint that answers for every unit (the broadcast address of a
  // UDP channel); returns its port.
  uint16_t AddSharedEndpoint();
  uint16_t Port(uint32_t number);
  // "127.0.0.1:<port>" of the unit's endpoint.
  std::string Address(uint32_t number);
  // The pseudo-terminal's device path (the station's serial port).
  std::string PtyPath() const { return ptyPath_; }

  void SetBehavior(uint32_t number, const Behavior& behavior);
  Behavior GetBehavior(uint32_t number);

  // Where unsolicited reports and raw bytes go: the station's UDP channel or
  // TCP listener port on 127.0.0.1. On UDP, answers go to the sender of the
  // frame they answer.
  void SetStationPort(uint16_t port);

  // An unsolicited status report (kind 14) from the unit.
  bool SendReport(uint32_t number);
  // A frame with the given information field from the unit to the station.
  bool SendFrame(uint32_t number, const SimBytes& info, SimFrameFaults faults = {});
  // Raw bytes from the unit's endpoint to the station: one datagram on UDP, one
  // connection on TCP, written to the line on the pseudo-terminal.
  bool SendRaw(uint32_t number, const SimBytes& bytes);

  // Sends every held answer now.
  void ReleaseHeldReplies();
  size_t HeldReplies();

  // Observations.
  // Key broadcasts (kind 14 with the install.ini guard) the units took: from
  // then on they read and answer under the broadcast key and code.
  size_t KeyUpdates();
  std::vector<SimFrame> Frames();
  size_t CountFrames(const std::function<bool(const SimFrame&)>& match);
  bool WaitForFrames(size_t count, const std::function<bool(const SimFrame&)>& match = {},
                     int timeoutMs = kFixtureWaitMs);
  // Answers the unit has sent (replies, acknowledgements, reports, raw bytes).
  size_t Sent(uint32_t number);
  bool WaitForSent(uint32_t number, size_t count, int timeoutMs = kFixtureWaitMs);
  void ClearFrames();
  // Whether frames are kept for Frames() (on by default); a long run turns it
  // off so that memory stays flat.
  void SetKeepFrames(bool keep);

  // Faults for a share of the answers to polls, drawn from a seeded generator:
  // a dropped answer is never sent, a corrupted one carries a bad CRC and a
  // status the station must never store (firmware 9.9.9.9, kCorruptFirmware).
  // tries: the station's tries per poll, for the failures it must report.
  struct LossyReplies {
    uint32_t dropPercent = 0;
    uint32_t corruptPercent = 0;
    uint32_t seed = 1;
    uint32_t tries = 1;
  };
  static constexpr uint8_t kCorruptFirmware = 9;
  void SetLossyReplies(const LossyReplies& lossy);

  // A programming upload as one unit took it: the pieces as they arrived
  // (a retransmitted piece replaces its first copy), each expanded with the
  // unit's own decoders and placed at its offset in the image, the single
  // message, the end marker, and what was wrong (a gap, a bad run).
  struct ProgrammingUpload {
    std::vector<std::pair<uint16_t, SimBytes>> pieces;  // message number, packed data
    SimBytes image;
    bool singleMessage = false;
    bool endMarker = false;
    uint32_t received = 0;  // pieces taken, retransmissions included
    std::vector<std::string> errors;
  };
  ProgrammingUpload Programming(uint32_t number);

  // The audio bytes the unit took over TCP, every audio connection's in order.
  SimBytes Audio(uint32_t number);

  // A firmware image as one unit took it: each 258-byte packet's chunk
  // (deciphered with the legacy cipher of the link's key), the end packet
  // (A5 A5, chunk count, size of 2 or 4 bytes), the chunks in order cut to
  // the end packet's size, and what was wrong (a gap, a count or size that
  // disagrees, a packet of another length).
  struct FirmwareUpload {
    std::map<uint16_t, SimBytes> chunks;
    bool ended = false;
    size_t endLength = 0;  // 6 or 8
    uint32_t endChunks = 0;
    uint32_t endSize = 0;
    SimBytes image;
    std::vector<std::string> errors;
  };
  // Hands the unit the payload of one 'F' message addressed to it.
  void TakeFirmwarePacket(uint32_t number, const SimBytes& payload);
  FirmwareUpload Firmware(uint32_t number);

  // What one unit saw and did since the start.
  struct UnitCounts {
    uint64_t polls = 0;        // polls addressed to it (its own and group polls)
    uint64_t activations = 0;  // activations addressed to it (its own, all-call and zones)
    uint64_t replies = 0;      // answers sent, corrupted ones included
    uint64_t corrupt = 0;      // corrupted answers sent
    uint64_t dropped = 0;      // answers to polls left unsent
    uint64_t acks = 0;         // the station's acknowledgements addressed to it
    // Failures the station must report. The station sends a poll that gets
    // no good answer again, up to `tries` times, and sends nothing else in
    // between (it serves only the head of its queue): a run of `tries`
    // unanswered polls to the unit with no other frame between them owes one
    // failure. An activation cuts the run short: the station purges the poll
    // awaiting its reply when an activation starts, so a run broken by one
    // owes nothing, and a run whose last try is followed straight by an
    // activation owes nothing either (purged before its time-out; the
    // station sends the next poll at once after a failure).
    uint64_t expectedFailures = 0;
    std::chrono::steady_clock::time_point lastExpectedFailure{};
  };
  std::map<uint32_t, UnitCounts> Counts();
  // Every frame cut out of what arrived, and those of them refused (not
  // deciphered, a bad CRC, address or security code).
  struct FrameTotals {
    uint64_t received = 0;
    uint64_t refused = 0;
  };
  FrameTotals Totals();

 private:
  struct Endpoint {
    int fd = -1;
    uint16_t port = 0;
    uint32_t rtu = 0;  // 0: answers for every unit
  };
  struct Connection {
    int fd = -1;
    uint32_t rtu = 0;
    SimFrameScanner scanner;
    bool answered = false;
    size_t pending = 0;  // answers still due on this connection
    int audio = -1;      // -1: not known yet; 1: it carries audio, not frames
    size_t audioTaken = 0;
  };
  struct Unit {
    Behavior behavior;
    size_t sent = 0;
    UnitCounts counts;
    ProgrammingUpload programming;
    FirmwareUpload firmware;
    SimBytes audio;
  };
  // Takes a programming piece; false when the unit is silent from it on.
  static bool TakeProgrammingPiece(Unit& unit, const SimBytes& info);
  struct PendingAnswer {
    uint32_t rtu = 0;
    SimBytes bytes;
    std::optional<std::chrono::steady_clock::time_point> due;  // nullopt: held until released
    int connection = -1;          // TCP: the connection that carried the question
    sockaddr_in to{};             // UDP: the question's sender
    int fromFd = -1;              // UDP: the endpoint that answers
  };

  void Run();
  void Wake();
  void OnBody(const SimBytes& body, const SimBytes& raw, uint32_t endpointRtu, int connection,
              const sockaddr_in* from, int fromFd);  // under mutex_
  void QueueAnswer(uint32_t rtu, const SimBytes& info, int connection, const sockaddr_in* from, int fromFd,
                   const SimFrameFaults* forced = nullptr);  // under mutex_
  void Deliver(PendingAnswer& answer);  // under mutex_
  void CloseConnectionIfDone(int connection);  // under mutex_
  bool SendToStation(uint32_t number, const SimBytes& bytes);  // under mutex_
  std::vector<uint32_t> Addressed(const SimFrame& frame, uint32_t endpointRtu);  // under mutex_
  void TakeKeyBroadcast(const SimBytes& info);  // under mutex_

  Transport transport_;
  SimLinkSettings link_;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  int ptyMaster_ = -1;
  int ptySlave_ = -1;
  std::string ptyPath_;
  SimFrameScanner ptyScanner_;
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  uint16_t stationPort_ = 0;
  std::vector<Endpoint> endpoints_;
  std::map<int, Connection> connections_;  // by descriptor
  std::map<uint32_t, Unit> units_;
  std::vector<PendingAnswer> answers_;
  std::vector<SimFrame> frames_;
  bool keepFrames_ = true;
  LossyReplies lossy_;
  std::mt19937 random_{1};
  FrameTotals totals_;
  size_t keyUpdates_ = 0;
  // The station's entry in flight: the unit of the unanswered polls in a
  // row and how many; and the unit whose failure the last frame completed,
  // with the time of its previous failure, until the next frame shows that
  // no purge took it back.
  uint32_t triedUnit_ = 0;
  uint32_t triedRun_ = 0;
  uint32_t owedUnit_ = 0;
  std::chrono::steady_clock::time_point owedBefore_{};
};

// The units' decoders of the programming pieces. Numbered pieces: FE FE is
// one FE, FE n b (n of 4 to 253) is n bytes b, other bytes stand. The single
// message: 00 n (or 'x' n) is n such bytes (n of 1 to 255), other bytes stand.
// ok is cleared by a bad or cut-off run.
SimBytes SimExpandRuns(const SimBytes& packed, bool* ok);
SimBytes SimExpandFillRuns(const SimBytes& packed, bool* ok);

// An IP speaker unit's configuration read-back as it sends it: the image cut
// into kind-16 blocks of at most blockBytes image bytes each, each block's
// data in the 0xFE run-length code (runs of 4 or more equal bytes coded),
// with its offset (low byte first) and 255 on the last block.
std::vector<SimBytes> OrvalentReadBackBlocks(const SimBytes& image, size_t blockBytes);

}  // namespace testing_support
