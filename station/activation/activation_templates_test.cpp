/*
 * Runs the template routines against a templates.dat in the fixture's temporary data folder and
 * judges them by what they leave behind: frames in the outgoing queue, error log text, recorded
 * publisher calls, operator questions and the records in the file. Tests that need stored
 * templates write the file from a list of names, with template i going to RTU i + 1, so the
 * destinations in the queue tell which template ran. Reading those destinations also empties the
 * queue, so a later check sees just what was activated since.
 */
#include "station/activation/activation_templates.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "station/activation/activation_test_station.h"
#include "station/core/record_files.h"
#include "tests/support/link_command_recorder.h"

namespace activation_test {
namespace {

class TemplatesTest : public ActivationStation {
 protected:
  void SetUp() override {
    ActivationStation::SetUp();
    // NoteTemplatesChanged marks these words on a server station, so they start at zero and a test
    // finds just its own marks.
    for (auto& word : ClientChangeWord) word.store(0);
    // The tests call ActivateTemplate directly and not through Activate(), which writes base.dat
    // first, so the file the activation re-reads must be put in place here.
    SaveSettings();
  }
  // templates.dat with one template per name, each to RTU 1 with function 1.
  void WriteTemplates(const std::vector<std::u16string>& names) {
    std::string bytes;
    for (size_t i = 0; i < names.size(); ++i) {
      // Place, number and destination move together: names[2] becomes record index 2, number 3,
      // sent to RTU 3.
      ActivationRecord rec = Record(1, kDestinationRtu, static_cast<uint32_t>(i + 1), names[i]);
      rec.number = static_cast<uint16_t>(i + 1);
      std::memcpy(rec.marker, kTemplateMarker, sizeof kTemplateMarker);
      // The file is bare records back to back without a header, so record i begins at i * sizeof
      // rec.
      bytes.append(reinterpret_cast<const char*>(&rec), sizeof rec);
    }
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("templates.dat"), bytes));
  }
  // The destinations queued since the last call, in queue order. The queue is cleared afterwards;
  // without that, a loop over several cases would find the frames of earlier cases again.
  std::vector<uint32_t> ActivatedRtus() {
    std::vector<uint32_t> out;
    for (const Frame& f : Frames()) out.push_back(f.destination);
    Clear();
    return out;
  }
  // Zeroing the whole queue also resets its count, and the lock keeps another user of the queue
  // from seeing it half cleared.
  void Clear() {
    platform::CriticalSectionLock lock(QueueLock);
    std::memset(&OutgoingQueue, 0, sizeof OutgoingQueue);
  }
};

TEST_F(TemplatesTest, ANameMatchesTheFirstTemplateWhoseTrimmedNameIsExactlyIt) {
  struct Case {
    std::vector<std::u16string> stored;
    const char16_t* asked;
    uint32_t result;
    std::vector<uint32_t> rtus;  // template i goes to RTU i + 1
  };
  // In the first case indexes 1 and 2 are both "Fire" and RTU 2 alone is expected, so the search
  // stops at the first match. The second and fourth cases show that blanks are trimmed from the
  // stored name but not from the name asked for: stored " Fire " answers to "Fire", while asked "
  // Fire " finds nothing.
  const Case cases[] = {
      {{u"Flood", u"Fire", u"Fire"}, u"Fire", 1, {2}},
      {{u"Flood", u" Fire "}, u"Fire", 1, {2}},
      {{u"Flood", u"fire"}, u"Fire", 0, {}},
      {{u"Flood", u"Fire"}, u" Fire ", 0, {}},
      {{u"Flood", u"Fire"}, u"", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::U16ToUtf8(c.asked));
    WriteTemplates(c.stored);
    EXPECT_EQ(ActivateTemplate(c.asked, 0, 0), c.result);
    EXPECT_EQ(ActivatedRtus(), c.rtus);
  }
  // Names that match nothing go to the error log, on one line each.
  EXPECT_NE(ErrorLog().find("No activation template named \"Fire\""), std::string::npos);
  // The quoted name keeps its blanks, so the log shows why the lookup missed.
  EXPECT_NE(ErrorLog().find("No activation template named \" Fire \""), std::string::npos);
}

TEST_F(TemplatesTest, ANameFromOutsideIsLoggedOnOneLine) {
  WriteTemplates({u"Fire"});
  EXPECT_EQ(ActivateTemplate(u"Fake\r\n[00:00:00] forged", 0, 0), 0u);
  // Carriage return and line feed each become one question mark. The text that looks like a time
  // stamp therefore stays inside the entry and cannot begin a log line of its own.
  EXPECT_NE(ErrorLog().find("Fake??[00:00:00] forged"), std::string::npos);
}

TEST_F(TemplatesTest, AnIndexPicksItsRecordAndIndexFiveOfFiveIsNone) {
  WriteTemplates({u"A", u"B", u"C", u"D", u"E"});
  EXPECT_EQ(ActivateTemplate(nullptr, 4, 0), 1u);
  EXPECT_EQ(ActivatedRtus(), std::vector<uint32_t>{5});
  // Indexes count from 0, so five records end at index 4, and 5 is the first one past the end.
  EXPECT_EQ(ActivateTemplate(nullptr, 5, 0), 0u);
  EXPECT_TRUE(ActivatedRtus().empty());
}

TEST_F(TemplatesTest, ATemplateIsLoggedMarkedAndRunWithTheCallersFlags) {
  WriteTemplates({u"Fire"});
  SetDemoMode(true);
  // The result tells that a template was found and handed on, not that anything was sent: it is 1
  // here although the queue stays empty.
  EXPECT_EQ(ActivateTemplate(u"Fire", 0, 0), 1u);  // handed on; Demo Mode refuses it
  EXPECT_TRUE(ActivatedRtus().empty());
  EXPECT_EQ(ActivateTemplate(u"Fire", 0, kActivateInDemoMode), 1u);
  EXPECT_EQ(ActivatedRtus(), std::vector<uint32_t>{1});
  // Two runs but one publication: the run refused in Demo Mode published nothing.
  EXPECT_EQ(Calls("PublishTemplateActivation").size(), 1u);
}

TEST_F(TemplatesTest, LivePaOpensThePaWindowUnattendedOnAServerAndDoesNothingOnAClient) {
  WriteTemplates({u"Announce"});
  ActivationRecord rec;
  ASSERT_TRUE(ReadTemplate(0, rec));
  // WriteTemplates gives each record function 1, so the stored record is read, changed to the live
  // PA function and written back in place.
  rec.function = 58;
  ASSERT_TRUE(WriteTemplate(0, rec));
  EXPECT_EQ(ActivateTemplate(u"Announce", 0, 0), 1u);
  EXPECT_EQ(Calls("OpenPublicAddressDialog"), std::vector<std::string>{"OpenPublicAddressDialog(Announce)"});
  IsClientStation = 1;
  EXPECT_EQ(ActivateTemplate(u"Announce", 0, 0), 1u);
  // The one call counted here is still the server's from above; the client run added none, though
  // it too returned 1.
  EXPECT_EQ(Calls("OpenPublicAddressDialog").size(), 1u);
  EXPECT_TRUE(TakeLinkCommandRequests().empty());
  EXPECT_TRUE(ActivatedRtus().empty());
}

TEST_F(TemplatesTest, AMissingFileIsCreatedEmptyAndAnUnopenableOneIsLogged) {
  EXPECT_EQ(ActivateTemplate(u"Fire", 0, 0), 0u);
  EXPECT_TRUE(platform::FileExists(data_.File("templates.dat")));
  // A folder under the file's name makes opening fail, whereas a file that is merely absent would
  // just be created again, as the first half of the test shows.
  ASSERT_TRUE(platform::DeleteFile(data_.File("templates.dat")));
  ASSERT_TRUE(platform::CreateFolder(data_.File("templates.dat")));
  EXPECT_EQ(ActivateTemplate(u"Fire", 0, 0), 0u);
  EXPECT_NE(ErrorLog().find("Error opening templates.dat"), std::string::npos);
  std::vector<std::u16string> lines;
  EXPECT_FALSE(TemplateListLines(0, lines));
}

TEST_F(TemplatesTest, TheListShowsNumbersAndNamesOrTrimmedNamesAfterAnEmptyLine) {
  WriteTemplates({u"Fire", u" Flood "});
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(data_.File("templates.dat"), bytes));
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("templates.dat"), bytes + std::string(1000, 'x')));
  std::vector<std::u16string> lines;
  ASSERT_TRUE(TemplateListLines(0, lines));
  // Kind 0 shows names as stored: in "2  Flood " one blank comes from the format and the other
  // from the name.
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"1 Fire", u"2  Flood "}));  // a partial tail is no template
  ASSERT_TRUE(TemplateListLines(1, lines));
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"", u"Fire", u"Flood"}));
}

TEST_F(TemplatesTest, TheNameChecksCompareTrimmedNamesAndSpareTheTemplatesOwn) {
  WriteTemplates({u"Flood", u"Fire"});
  struct Case {
    const char16_t* name;
    int32_t own;
    TemplateNameCheck check;
  };
  // Index 1 holds "Fire". With own index 1 the name meets just itself and passes; with own index 0
  // it would rename "Flood" to a name already taken. The last case shows that a blank name is
  // refused even for an existing template.
  const Case cases[] = {
      {u"Fire", -1, TemplateNameCheck::kDuplicate},   {u"  Fire ", -1, TemplateNameCheck::kDuplicate},
      {u"Fire", 1, TemplateNameCheck::kOk},           {u"Fire", 0, TemplateNameCheck::kDuplicate},
      {u"fire", -1, TemplateNameCheck::kOk},          {u"   ", -1, TemplateNameCheck::kBlank},
      {u"", 1, TemplateNameCheck::kBlank},
  };
  for (const Case& c : cases) {
    ActivationRecord rec{};
    SetActivationName(rec, c.name);
    EXPECT_EQ(CheckTemplateName(rec, c.own), c.check) << platform::U16ToUtf8(c.name) << " " << c.own;
  }
}

TEST_F(TemplatesTest, AddEditAndDeleteKeepNumbersAndPublishEachChange) {
  auto rec = std::make_unique<ActivationRecord>();
  StartNewTemplate(*rec, 1);
  EXPECT_EQ(ActivationName(*rec), u"Activation Template 1");
  EXPECT_EQ(rec->number, 1);
  ASSERT_TRUE(StoreNewTemplate(nullptr, *rec));
  // The record still carries number 1 from StartNewTemplate. Storing it again shows that the
  // number comes from the place in the file and not from the caller.
  SetActivationName(*rec, u"Fire");
  ASSERT_TRUE(StoreNewTemplate(nullptr, *rec));
  EXPECT_EQ(CountTemplates(), 2u);
  ActivationRecord second;
  ASSERT_TRUE(ReadTemplate(1, second));
  EXPECT_EQ(second.number, 2);  // its place in the file

  EXPECT_FALSE(StoreEditedTemplate(nullptr, 1, second, second));  // unchanged: nothing written
  ActivationRecord edited = second;
  edited.function = 9;
  ASSERT_TRUE(StoreEditedTemplate(nullptr, 1, second, edited));
  // Cutting index 0 of two would shift the number of the template behind it.
  EXPECT_FALSE(DeleteLastTemplate(nullptr, 0));  // only the last one
  ASSERT_TRUE(DeleteLastTemplate(nullptr, 1));
  EXPECT_EQ(CountTemplates(), 1u);
  ASSERT_TRUE(DeleteAllTemplates(nullptr));
  ASSERT_TRUE(DeleteAllTemplates(nullptr));  // an empty file still publishes
  EXPECT_EQ(CountTemplates(), 0u);
  // The arguments are number, kind of change and name: 1 add, 2 edit, 3 delete the last, 4 delete
  // all, the last with number -1 and no name. The unchanged save and the refused delete have no
  // entry.
  EXPECT_EQ(Calls("PublishTemplateChange"),
            (std::vector<std::string>{"PublishTemplateChange(1,1,Activation Template 1)", "PublishTemplateChange(2,1,Fire)",
                                      "PublishTemplateChange(2,2,Fire)", "PublishTemplateChange(2,3,Fire)",
                                      "PublishTemplateChange(-1,4,)", "PublishTemplateChange(-1,4,)"}));
  EXPECT_TRUE(ui_.Questions().empty());
}

TEST_F(TemplatesTest, ABlankOrDuplicateNameIsRefusedWithItsMessage) {
  WriteTemplates({u"Fire"});
  ActivationRecord rec{};
  // The leading blank is trimmed before comparing, so this counts as a duplicate of "Fire".
  SetActivationName(rec, u" Fire");
  EXPECT_FALSE(StoreNewTemplate(nullptr, rec));
  SetActivationName(rec, u"");
  EXPECT_FALSE(StoreNewTemplate(nullptr, rec));
  ASSERT_EQ(ui_.Questions().size(), 2u);
  EXPECT_EQ(ui_.Questions()[0].text, u"Duplicate Name! Changes not saved");
  EXPECT_EQ(ui_.Questions()[1].text, u"Name is blank! Changes not saved");
  EXPECT_EQ(CountTemplates(), 1u);
  EXPECT_TRUE(Calls("PublishTemplateChange").empty());
}

// A write or a cut that fails says so and publishes nothing.
TEST_F(TemplatesTest, AFailedWriteOrCutIsNotPublished) {
  WriteTemplates({u"Fire"});
  ActivationRecord rec;
  ASSERT_TRUE(ReadTemplate(0, rec));
  // The edit must differ from the record as read, or StoreEditedTemplate would return false before
  // it tried to write.
  ActivationRecord edited = rec;
  edited.function = 7;
  // templates.dat replaced by a folder: every write and cut fails.
  ASSERT_TRUE(platform::DeleteFile(data_.File("templates.dat")));
  ASSERT_TRUE(platform::CreateFolder(data_.File("templates.dat")));
  SetActivationName(rec, u"Flood");
  EXPECT_FALSE(StoreNewTemplate(nullptr, rec));
  EXPECT_FALSE(StoreEditedTemplate(nullptr, 0, rec, edited));
  EXPECT_FALSE(DeleteAllTemplates(nullptr));
  EXPECT_TRUE(Calls("PublishTemplateChange").empty());
  for (const auto& q : ui_.Questions()) EXPECT_EQ(q.caption, u"Error");
  // One message for each of the three failed calls.
  EXPECT_EQ(ui_.Questions().size(), 3u);
}

TEST_F(TemplatesTest, TheCloseStepMarksTheFileOnAServerAndSendsItFromAClient) {
  NoteTemplatesChanged();
  // One client's word stands for the rest; the mask ignores other change bits in it.
  EXPECT_EQ(ClientChangeWord[9].load() & kChangedTemplates, kChangedTemplates);
  EXPECT_TRUE(TakeLinkCommandRequests().empty());
  IsClientStation = 1;
  // Cleared again so that the zero expected at the end proves the client run marked nothing.
  for (auto& word : ClientChangeWord) word.store(0);
  NoteTemplatesChanged();
  const auto sent = TakeLinkCommandRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, 56);
  EXPECT_EQ(sent[0].argument, "templates.dat");
  EXPECT_EQ(ClientChangeWord[0].load(), 0);
}

}  // namespace
}  // namespace activation_test
