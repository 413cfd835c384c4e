/*
 * Checks the two run codes on plain byte arrays, then whole uploads through the link queue of a
 * test station. An upload test writes a tone file, a record and functions, runs Program, and reads
 * back what was queued. The queued pieces are decoded and compared with what the matching build
 * function gives for the same sources, so a changed image layout does not break these tests, while
 * a packing, numbering or splitting error does. The failure tests look at the result, the queue
 * count, the message box, the sound and the error log together. ResetLinkState separates several
 * uploads within one test.
 */
#include "station/rtuconfig/rtu_programming.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ui_services.h"
#include "station/rtuconfig/programming_link_station.h"
#include "station/rtuconfig/tone_table.h"
#include "tests/support/link_command_recorder.h"
#include "tests/support/scripted_ui.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::SimExpandFillRuns;
using testing_support::SimExpandRuns;

// The buffer has exactly the size the header promises is enough, and the result is cut to the
// length PackRuns returns.
Bytes Pack(const Bytes& in, uint32_t* consumed) {
  Bytes out(kPieceBufferBytes, 0xEE);
  out.resize(PackRuns(in.data(), out.data(), static_cast<uint32_t>(in.size()), consumed));
  return out;
}

// The 300 zeros show the longest run: 253 (FD) are taken first, then the remaining 47 (2F). Three
// equal bytes stay plain because a run code is itself three bytes long.
TEST(PackRuns, RunsEscapesAndThePieceLimit) {
  struct Case {
    const char* what;
    Bytes in;
    Bytes out;
    uint32_t consumed;
  } cases[] = {
      {"300 zeros", Bytes(300, 0), {0xFE, 0xFD, 0x00, 0xFE, 0x2F, 0x00}, 300},
      {"a lone FE", {0xFE}, {0xFE, 0xFE}, 1},
      {"FE runs are not combined", {0xFE, 0xFE, 0xFE}, {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE}, 3},
      {"three equal bytes", {7, 7, 7}, {7, 7, 7}, 3},
      {"four equal bytes", {7, 7, 7, 7, 1}, {0xFE, 4, 7, 1}, 5},
      {"nothing", {}, {}, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value no case expects, so a call that leaves consumed unset fails, also for the
    // empty input that expects 0.
    uint32_t consumed = 99;
    EXPECT_EQ(Pack(c.in, &consumed), c.out) << c.what;
    EXPECT_EQ(consumed, c.consumed) << c.what;
  }
  // A piece stops once 100 bytes are written and covers what it consumed.
  Bytes mixed;
  // No byte repeats four times in a row, so only the escapes lengthen the output: each FE becomes
  // two bytes. At i = 254 the plain value is FE as well.
  for (int i = 0; i < 400; ++i) mixed.push_back(i % 7 == 0 ? 0xFE : static_cast<uint8_t>(i));
  uint32_t at = 0;
  Bytes back;
  while (at < mixed.size()) {
    uint32_t consumed = 0;
    const Bytes piece = Pack(Bytes(mixed.begin() + at, mixed.end()), &consumed);
    // With 91 bytes left, at least 13 of them are FE, which makes 104 encoded bytes or more, so
    // the piece has to reach its limit of 100. Nearer the end it may be short but not empty.
    EXPECT_GE(piece.size(), mixed.size() - at > 90 ? 100u : 1u);
    // A three-byte run code begun at 99 bytes ends at 102, the most a piece can hold.
    EXPECT_LE(piece.size(), kPieceBufferBytes);
    bool ok = true;
    const Bytes raw = SimExpandRuns(piece, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(raw.size(), consumed);
    back.insert(back.end(), raw.begin(), raw.end());
    // Advances by raw bytes, not by encoded ones; the uploads number their pieces by the same raw
    // offset.
    at += consumed;
  }
  EXPECT_EQ(back, mixed);
}

// The 300 'x' split into 255 and 45. A single zero already costs two bytes, so this code can make
// an image longer than it was.
TEST(PackFillRuns, FillRunsAndTheLimit) {
  Bytes ab = {'a', 'b'};
  ab.insert(ab.end(), 300, 'x');
  Bytes out(1100, 0xEE);
  EXPECT_EQ(PackFillRuns(ab.data(), out.data(), static_cast<uint32_t>(ab.size()), 830), 6u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), (Bytes{'a', 'b', 'x', 255, 'x', 45}));
  const uint8_t zero = 0;
  EXPECT_EQ(PackFillRuns(&zero, out.data(), 1, 830), 2u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 2), (Bytes{0, 1}));
  // Output stops at the limit, whatever the input's length.
  Bytes distinct(5000);
  // The values run from 1 to 200, so there is no zero, and 'x' (120) comes up only once per 200
  // bytes. The 5000 bytes therefore hardly shrink and must hit the limit. The filler 0xEE (238)
  // lies outside that range.
  for (size_t i = 0; i < distinct.size(); ++i) distinct[i] = static_cast<uint8_t>(1 + i % 200);
  std::fill(out.begin(), out.end(), 0xEE);
  const uint32_t n = PackFillRuns(distinct.data(), out.data(), static_cast<uint32_t>(distinct.size()), 1007);
  EXPECT_GE(n, 1007u);
  // A two-byte code begun at 1006 ends at 1008, one past the limit; that is why the buffer needs
  // limit + 1 bytes.
  EXPECT_LE(n, 1008u);
  // The first byte behind those 1008 still holds the filler, so nothing was written there.
  EXPECT_EQ(out[1008], 0xEE);
}

// The rows fix the order and the kind of each test: "DIV-800X" shows that the first is an exact
// match, "Kx Orvalent" that the leading 'K' wins over the contained name, and the empty type that
// a missing first character falls through to the code table.
TEST(ProgramUploadChoice, ByUnitTypeInOrder) {
  struct Case {
    const char* type;
    ProgramUpload upload;
  } cases[] = {
      {"DIV-800", ProgramUpload::kDigitalRadio},       {"DIV-800X", ProgramUpload::kCodeTable},
      {"KTW Repeater", ProgramUpload::kSlotController}, {"YLT Whelen\xAE Omni", ProgramUpload::kSlotController},
      {"Orvalent-PA", ProgramUpload::kIpUnit},          {"LN300", ProgramUpload::kIpUnit},
      {"Kx Orvalent", ProgramUpload::kSlotController},  {"BASE-900", ProgramUpload::kCodeTable},
      {"YDNT-B", ProgramUpload::kCodeTable},            {"", ProgramUpload::kCodeTable},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseProgramUpload(c.type), c.upload) << c.type;
}

// Adds nothing to the shared fixture, which the UDP tests extend too; the type only gives this
// suite its name.
class ProgramRtuTest : public ProgrammingLinkStation {};

TEST_F(ProgramRtuTest, ACodeTableUnitInMultipleBlockModeGoesInNumberedPiecesWithTheEndMarker) {
  PutToneFile("tones.cvnc");
  Unit(3, "YD-5", 1);
  // An ASSERT inside a helper leaves only the helper, so the wrapper is needed to end the test
  // when the setup fails.
  ASSERT_NO_FATAL_FAILURE(Functions(3, 60, 3));
  EXPECT_EQ(Program(3), 1);
  const auto pieces = Pieces();
  ASSERT_GT(pieces.size(), 2u);
  // The end marker is a message of its own without data, so it adds nothing to the reassembled
  // image.
  EXPECT_EQ(pieces.back(), (std::pair<uint32_t, Bytes>{65534, {}}));
  EXPECT_EQ(Reassembled(pieces), BuildCodeTableImage(*SourcesOf(3)));
  EXPECT_EQ(Info(0)[1], 0xA5);
  for (const auto& p : pieces) EXPECT_LE(p.second.size(), kPieceBufferBytes);
  // 50 functions or fewer: no end marker.
  ResetLinkState();
  // Leaves rtu.ini with a UTF-16 byte order mark and no text, so none of the 60 functions written
  // before remains when 50 are written.
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("rtu.ini"), "\xFF\xFE"));
  ASSERT_NO_FATAL_FAILURE(Functions(3, 50));
  EXPECT_EQ(Program(3), 1);
  EXPECT_NE(Pieces().back().first, 65534u);
}

// The record's mode byte is 0, yet the upload goes out in pieces. The byte comparison of the whole
// record shows that any change needed for this is made on the upload's own copy.
TEST_F(ProgramRtuTest, YdntBIsSentInMultipleBlockModeWithoutChangingItsRecord) {
  PutToneFile("tones.cvnc");
  Unit(4, "YDNT-B", 0);
  const RtuRecord before = Record(4);
  EXPECT_EQ(Program(4), 1);
  const auto pieces = Pieces();
  ASSERT_GT(pieces.size(), 1u);
  EXPECT_EQ(pieces.front().first, 0u);
  EXPECT_EQ(Reassembled(pieces), BuildCodeTableImage(*SourcesOf(4)));
  const RtuRecord after = Record(4);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(after.programmingState, 0);
}

TEST_F(ProgramRtuTest, SingleMessageUploadsAndTheIpUnitsMarker) {
  // Blank tone files keep the image repetitive enough for one message; the same unit type with a
  // filled blank.cvnc passes the limit in a later test.
  PutBlankToneFile("tones.cvnc", 7);
  PutBlankToneFile("blank.cvnc", 6);
  Unit(5, "KTW 3917");
  single_ = true;
  EXPECT_EQ(Program(5), 1);
  auto pieces = Pieces();
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].first, 65535u);
  bool ok = true;
  EXPECT_EQ(SimExpandFillRuns(pieces[0].second, &ok), BuildSlotControllerImage(*SourcesOf(5)));
  EXPECT_TRUE(ok);
  // The limit itself is already refused, so an accepted message is strictly shorter than 830
  // bytes.
  EXPECT_LT(pieces[0].second.size(), 830u);
  // A code-table unit in legacy mode without TETRA: one message too.
  ResetLinkState();
  Unit(6, "TQ1106S");
  EXPECT_EQ(Program(6), 1);
  pieces = Pieces();
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(SimExpandFillRuns(pieces[0].second, &ok), BuildCodeTableImage(*SourcesOf(6)));
  // With a TETRA channel the slot controller goes in pieces.
  ResetLinkState();
  single_ = false;
  SetChannel(2, 10);
  EXPECT_EQ(Program(5), 1);
  EXPECT_EQ(Reassembled(Pieces()), BuildSlotControllerImage(*SourcesOf(5)));
  // IP units always go in pieces, marked 'Z'.
  ResetLinkState();
  // Takes the TETRA channel away again, so that the pieces seen next are due to the unit type
  // alone.
  SetChannel(2, 0);
  Unit(7, "Orvalent-NX400");
  EXPECT_EQ(Program(7), 1);
  EXPECT_EQ(Info(0)[1], 'Z');
  EXPECT_EQ(Reassembled(Pieces()), BuildIpUnitImage(*SourcesOf(7)));
}

// The block of an empty record is '3' and 194 zeros, which pack into one run code. The second half
// fills the record so that nothing can be packed and the split becomes visible.
TEST_F(ProgramRtuTest, TheDigitalRadioBlockInPieces) {
  Unit(8, "DIV-800");
  EXPECT_EQ(Program(8), 1);
  EXPECT_EQ(Pieces(), (std::vector<std::pair<uint32_t, Bytes>>{{0, {'3', 0xFE, 194, 0x00}}}));
  // A block without a run of 4: pieces 0 and 100 of 100 and 95 bytes.
  ResetLinkState();
  EditRecord(8, [](RtuRecord& r) {
    for (int s = 0; s < 6; ++s) {
      for (int k = 0; k < 4; ++k) {
        // Numbers the 120 texts from 1 to 120 and writes half of each number: base 1 gives 0.5,
        // 1.0, 1.5, 2.0 and 2.5, and the last text is 60.0. Since all values differ, no run of
        // four arises.
        const int base = 1 + 5 * (s * 4 + k);
        char t[5][8];
        for (int f = 0; f < 5; ++f) std::snprintf(t[f], 8, "%d.%d", (base + f) / 2, (base + f) % 2 ? 5 : 0);
        std::strcpy(reinterpret_cast<char*>(r.sirenRelayInitialOff) + 24 * s + 6 * k, t[0]);
        // The first three groups of each s lie in sirenEntries, the fourth in a 26-byte block of
        // sirenRelayTexts with the same field widths: 7, 6, 6 and 7.
        if (k < 3) {
          std::strcpy(r.sirenEntries[s].initialOn + 7 * k, t[1]);
          std::strcpy(r.sirenEntries[s].on + 6 * k, t[2]);
          std::strcpy(r.sirenEntries[s].off + 6 * k, t[3]);
          std::strcpy(r.sirenEntries[s].total + 7 * k, t[4]);
        } else {
          char* block = reinterpret_cast<char*>(r.sirenRelayTexts) + 26 * s;
          std::strcpy(block, t[1]);
          std::strcpy(block + 7, t[2]);
          std::strcpy(block + 13, t[3]);
          std::strcpy(block + 19, t[4]);
        }
      }
    }
  });
  // RTU 8 has index 7; the send function is called directly here to see the length it returns.
  SelectedRtu = 7;
  const RtuRecord rec = Record(8);
  // Nothing is packed or escaped, so the encoded sum equals the 195 raw bytes and the second piece
  // is numbered 100.
  EXPECT_EQ(SendDigitalRadioProgram(nullptr, rec, 7), 195u);
  const auto pieces = Pieces();
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].first, 0u);
  EXPECT_EQ(pieces[0].second.size(), 100u);
  EXPECT_EQ(pieces[1].first, 100u);
  EXPECT_EQ(pieces[1].second.size(), 95u);
  EXPECT_EQ(Reassembled(pieces), BuildDigitalRadioBlock(rec, 0));
}

TEST_F(ProgramRtuTest, TheFailuresWithAndWithoutAWindow) {
  PutToneFile("tones.cvnc");
  PutToneFile("blank.cvnc", 6);
  Unit(1, "Orvalent-PA");
  Unit(2, "KTW 3917");
  Unit(3, "YD-5");
  EditRecord(4, [](RtuRecord& r) { std::strcpy(r.unitType, "YD-6"); });  // no tone file name
  EditRecord(5, [](RtuRecord& r) {
    std::strcpy(r.unitType, "KTW Electronic");
    std::strcpy(r.toneFileName, "..\\tones.cvnc");
  });
  EditRecord(6, [](RtuRecord& r) {
    std::strcpy(r.unitType, "Orvalent-NX");
    std::strcpy(r.toneFileName, "missing.cvnc");
  });
  // Static, so that the lambda needs no capture and can still become the plain function pointer
  // the hook takes.
  static ProgramBuffer refused;
  const auto refuse = [](ProgramBuffer which, size_t) { return which == refused; };
  // The rows also fix where the families differ: without a window, a refused image buffer still
  // brings a message for the IP and code-table units but none for the slot controller, and the
  // code-table send buffer has its own caption.
  struct Case {
    const char* what;
    uint32_t rtu;
    bool window;
    // 0 is kImage and 1 is kSend, cast to the enum in the loop.
    int refuse;  // -1 none, else the buffer
    const char16_t* text;  // nullptr: no message
    const char16_t* caption;
    UINT flags;
    bool alarm;
    const char* logged;
  } cases[] = {
      {"IP image", 1, false, 0, u"Memory allocation error", u"Varnett", MB_SYSTEMMODAL, false, "no memory for the image"},
      {"IP image, window", 1, true, 0, u"Memory allocation error", u"Varnett", MB_SYSTEMMODAL, false, "image"},
      {"slot image", 2, false, 0, nullptr, nullptr, 0, false, "RTU 002 programming not sent: no memory for the image"},
      {"slot image, window", 2, true, 0, u"Memory allocation error", u"Varnett", MB_SYSTEMMODAL, false, "image"},
      {"code-table image", 3, false, 0, u"Memory allocation error", u"Varnett", MB_SYSTEMMODAL, false, "image"},
      {"IP send buffer", 1, false, 1, nullptr, nullptr, 0, false, "RTU 001 programming not sent: no memory for the send buffer"},
      {"IP send buffer, window", 1, true, 1, u"Memory allocation error", u"Varnett", MB_SYSTEMMODAL, false, "send buffer"},
      {"slot send buffer, window", 2, true, 1, u"Memory allocation error", u"Varnett", MB_SYSTEMMODAL, false, "send"},
      {"code-table send buffer, window", 3, true, 1, u"Memory allocation error", u"Error", MB_SYSTEMMODAL, false, "send"},
      {"code-table send buffer", 3, false, 1, nullptr, nullptr, 0, false, "RTU 003 programming not sent: no memory for the send"},
      {"no tone file name", 4, false, -1, nullptr, nullptr, 0, true, "RTU 004 programming not sent: the tone file cannot be opened"},
      {"no tone file name, window", 4, true, -1,
       u"Error opening tone file. The tone file (.cvnc) must be selected from the pellidor root folder", u"Error",
       MB_SYSTEMMODAL | MB_ICONEXCLAMATION, true, "tone file"},
      {"a path as tone file, window", 5, true, -1, u"Error", u"Varnett", MB_SYSTEMMODAL | MB_ICONEXCLAMATION, true,
       "RTU 005 programming not sent: the tone file cannot be opened"},
      {"a missing tone file", 6, false, -1, nullptr, nullptr, 0, true, "RTU 006 programming not sent: the tone file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetLinkState();
    sounds_.clear();
    const size_t asked = ui_.Questions().size();
    // The log grows over the cases, so only the part added after this point is searched; an
    // earlier case's line cannot satisfy a later one.
    const std::string logBefore = ErrorLog();
    if (c.refuse >= 0) refused = static_cast<ProgramBuffer>(c.refuse);
    // A case with -1 removes the hook. The last row is such a case, so the loop ends with no
    // refusal set; keep that when adding rows.
    SetProgramBufferRefusal(c.refuse >= 0 ? +refuse : nullptr);
    EXPECT_EQ(Program(c.rtu, c.window ? Window() : nullptr), 0);
    EXPECT_EQ(Count(), 0u);
    const auto q = ui_.Questions();
    ASSERT_EQ(q.size(), asked + (c.text != nullptr ? 1 : 0));
    if (c.text != nullptr) {
      EXPECT_EQ(q.back().text, c.text);
      EXPECT_EQ(q.back().caption, c.caption);
      EXPECT_EQ(q.back().flags, c.flags);
      EXPECT_EQ(q.back().owner, c.window ? Window() : nullptr);
    }
    EXPECT_EQ(sounds_, c.alarm ? std::vector<std::string>{"alarm"} : std::vector<std::string>{});
    EXPECT_NE(ErrorLog().substr(logBefore.size()).find(c.logged), std::string::npos) << ErrorLog();
  }
}

TEST_F(ProgramRtuTest, ASingleMessageTooLongIsRefusedWithoutWritingPastTheBuffer) {
  PutToneFile("tones.cvnc");
  // Multiple Block byte 2: not chunked, yet functions 51..200 are added, so
  // the image grows to 9,110 bytes of little repetition.
  Unit(3, "YD-5", 2);
  ASSERT_NO_FATAL_FAILURE(Functions(3, 200, 20));
  EXPECT_EQ(BuildCodeTableImage(*SourcesOf(3)).size(), 9110u);
  // The pass without a window comes first, so the message found then shows that this one appears
  // without an owner too.
  for (bool window : {false, true}) {
    EXPECT_EQ(Program(3, window ? Window() : nullptr), 0);
    EXPECT_EQ(Count(), 0u);
    ASSERT_FALSE(ui_.Questions().empty());
    EXPECT_EQ(ui_.Questions().back().text, u"Memory allocation error");
    EXPECT_EQ(ui_.Questions().back().caption, u"Error");
    EXPECT_EQ(ui_.Questions().back().flags, static_cast<UINT>(MB_ICONEXCLAMATION));
  }
  EXPECT_NE(ErrorLog().find("RTU 003 programming not sent: the image of 9110 bytes does not fit one message"),
            std::string::npos);
  // A slot controller's limit is 830: tone steps of little repetition pass it.
  PutToneFile("blank.cvnc", 6);
  Unit(2, "KTW 3917");
  for (bool window : {false, true}) {
    EXPECT_EQ(Program(2, window ? Window() : nullptr), 0);
    EXPECT_EQ(Count(), 0u);
    EXPECT_EQ(ui_.Questions().back().text, u"Memory allocation error");
    // The caption differs from that of the code-table refusals above, so an old message cannot
    // pass for a new one.
    EXPECT_EQ(ui_.Questions().back().caption, u"Varnett");
    EXPECT_EQ(ui_.Questions().back().flags, static_cast<UINT>(MB_SYSTEMMODAL));
  }
}

TEST_F(ProgramRtuTest, APieceTheQueueRefusesEndsTheUpload) {
  PutToneFile("tones.cvnc");
  Unit(3, "YD-5", 1);
  const uint8_t filler[1] = {0};
  // Fills the queue until it refuses a message, which SendRtuText reports as 0.
  while (SendRtuText(filler, 1, 1, 1) != 0) {
  }
  const uint32_t full = Count();
  EXPECT_EQ(Program(3), 0);
  // An unchanged count shows that the upload queued nothing after piece 0 was refused.
  EXPECT_EQ(Count(), full);
  EXPECT_NE(ErrorLog().find("RTU 003 programming stopped: the link queue refused piece 0"), std::string::npos);
  EXPECT_EQ(Program(3, Window()), 0);
  ASSERT_FALSE(ui_.Questions().empty());
  EXPECT_EQ(ui_.Questions().back().text, std::u16string(u_strings[1290]));
  EXPECT_EQ(ui_.Questions().back().caption, u"Varnett");
}

// On a client station the upload becomes one request to the server, carrying the RTU's index (2
// for RTU 3), and the local queue stays empty.
TEST_F(ProgramRtuTest, AClientStationAsksItsServerOnceAndSendsNoPiece) {
  PutToneFile("tones.cvnc");
  RtuRecord rec = FreshRecord(3);
  std::strcpy(rec.unitType, "YD-5");
  std::strcpy(rec.toneFileName, "tones.cvnc");
  rec.programmingState = 1;
  RtuMirror[2] = rec;
  ASSERT_NO_FATAL_FAILURE(Functions(3, 60));
  IsClientStation = 1;
  // Discards requests made during the setup, so that the count below covers this upload alone.
  TakeLinkCommandRequests();
  EXPECT_EQ(Program(3), 1);
  const auto requests = TakeLinkCommandRequests();
  // The globals are restored before the first ASSERT, since a failing one leaves the test at once
  // and later tests would run as a client.
  IsClientStation = 0;
  std::memset(&RtuMirror[2], 0, sizeof(RtuRecord));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, kLinkProgram);
  EXPECT_EQ(requests[0].linkArgument, 2u);
  EXPECT_EQ(Count(), 0u);
}

}  // namespace
