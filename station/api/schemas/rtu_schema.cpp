// "rtu": the JSON Schema of the GET rtu reply, one array per unit family.
// The text form is the shared one with two departures: an object property
// with a description (the condition and activity blocks) gives
// "description" before "type", and the "unittype" enumeration has no blanks.
#include "station/api/schemas/rtu_schema.h"

#include <span>
#include <string>
#include <string_view>

#include "station/api/schemas/schema_text.h"
#include "station/api/schemas/schemas.h"

namespace {

using Keys = std::initializer_list<std::u16string_view>;
using Values = std::span<const std::u16string_view>;

// The enumerations of the document but "unittype"; each ends with the empty
// text.
constexpr std::u16string_view kTrueFalse[] = {u"true", u"false", u""};
// These are the values of "iconcolor" alone; the "color" members of the blocks use the shorter
// lists below.
constexpr std::u16string_view kIconColors[] = {u"blue", u"yellow_blink", u"green", u"green_blink",
                                               u"red",  u"red_blink",    u"violet", u""};
constexpr std::u16string_view kEnabledDisabled[] = {u"Enabled", u"Disabled", u""};
constexpr std::u16string_view kPassFail[] = {u"Pass", u"Fail", u""};
constexpr std::u16string_view kGreenRed[] = {u"green", u"red", u""};
constexpr std::u16string_view kClosedOpen[] = {u"Closed", u"Open", u""};
constexpr std::u16string_view kResetPass[] = {u"Reset", u"Pass", u""};
constexpr std::u16string_view kBlueYellow[] = {u"blue", u"yellow", u""};
constexpr std::u16string_view kResetPassFail[] = {u"Reset", u"Pass", u"Fail", u""};
constexpr std::u16string_view kBlueGreenRed[] = {u"blue", u"green", u"red", u""};
// The inputs of the Orvalent families read "Inactive" when closed.
constexpr std::u16string_view kResetActive[] = {u"Reset", u"Active", u"Inactive", u""};
// Holds the same texts as kClosedOpen in the other order. The lists are handed on as they stand,
// so the two are not interchangeable if the document text is to stay the same.
constexpr std::u16string_view kOpenClosed[] = {u"Open", u"Closed", u""};
constexpr std::u16string_view kBlueRed[] = {u"blue", u"red", u""};
// One color and the empty text: the "digitalinputs" of "dmr800" use it, so their color does not
// tell open from closed.
constexpr std::u16string_view kBlue[] = {u"blue", u""};

void StringLeaf(ApiDocument& doc, std::u16string_view key, std::u16string_view description = {}) {
  schema::StringProperty(doc, key, description);
}

// The enumeration line belongs inside the property, hence the three steps. Callers with nothing to
// describe pass {} as the description, as the "status" and "color" leaves of the condition blocks
// do.
void EnumLeaf(ApiDocument& doc, std::u16string_view key, std::u16string_view description, Values values) {
  schema::OpenProperty(doc, key, u"string", description);
  schema::EnumLine(doc, values);
  schema::CloseProperty(doc);
}

// Every time of the document is empty until the RTU has reported it (the
// formatters write no text for a time that is not valid): a date-time or
// the empty text.
void DateTimeLeaf(ApiDocument& doc, std::u16string_view key, std::u16string_view description = {}) {
  // The property itself is declared a string; the choice between a date-time and the empty text is
  // added inside it before it is closed.
  schema::OpenProperty(doc, key, u"string", description);
  schema::DateTimeOrEmptyOneOf(doc);
  schema::CloseProperty(doc);
}

// A real boolean, unlike "statusready", which is a string. The default key suits the blocks and
// array items; "iconcolor_changed" passes its own key.
void ChangedLeaf(ApiDocument& doc, std::u16string_view key = u"changed") {
  schema::Property(doc, key, u"boolean");
}

// "enum":["KTW Electronic",…,"BASE-909"] generated from the unit-type table:
// each name is followed by a comma, and the last comma is cut only when the
// line ends in it.
void UnitTypeEnum(ApiDocument& doc) {
  // With a table of the two names A and B, the loop leaves "enum":["A","B", and the cut removes
  // the last comma before the bracket is added. With an empty table the line ends in the opening
  // bracket, nothing is cut, and the result is an empty enumeration.
  std::u16string line = u"\"enum\":[";
  for (std::u16string_view name : schema::kRtuUnitTypes) {
    line += u'"';
    // The name is escaped before it goes between the quotes; the quotes themselves are added here
    // and must stay outside the escaping.
    line += JsonEscape(name);
    line += u"\",";
  }
  // The line starts with the "enum" text and is never empty, so back() has a character to read.
  if (line.back() == u',') line.pop_back();
  // The line brings its own comma and line end, so it is meant to be followed by more text of the
  // same property.
  line += u"],\r\n";
  doc.Append(line);
}

// The leaves that every family describing them gives alike.
void Leaf(ApiDocument& doc, std::u16string_view key) {
  // Maps a key to its one fixed form. Keys with an enumeration, a boolean or a time are handled
  // one by one, and the rest are looked up in kPlain as described strings. A key found in neither
  // place writes nothing and reports nothing, so a new leaf needs an entry here before a family
  // can list it.
  if (key == u"statusready") {
    // The values are the texts "true" and "false" plus the empty text, in a string property; a
    // boolean could not hold the empty one.
    EnumLeaf(doc, key, u"poll response has been received from rtu", kTrueFalse);
  } else if (key == u"iconcolor") {
    EnumLeaf(doc, key, u"color of siren dot", kIconColors);
  } else if (key == u"iconcolor_changed") {
    ChangedLeaf(doc, key);
  } else if (key == u"unittype") {
    // Opened by hand because the enumeration comes from UnitTypeEnum instead of EnumLeaf. The
    // whole table is listed whatever the family, so the schema does not narrow the unit type to
    // the array it stands in.
    schema::OpenProperty(doc, key, u"string", u"rtu unit type");
    UnitTypeEnum(doc);
    schema::CloseProperty(doc);
  } else if (key == u"rtutime") {
    DateTimeLeaf(doc, key, u"rtu time (YYYY-MM-DDThh:mmZ)");
  } else if (key == u"timeencryption") {
    EnumLeaf(doc, key, u"time encryption mode", kEnabledDisabled);
  } else {
    struct Plain {
      std::u16string_view key, description;
    };
    // Being static constexpr, the table is built once at compile time and not on each call. Its
    // order has no effect on the document; the order comes from the key lists of the families.
    static constexpr Plain kPlain[] = {
        {u"latitude", u"latitude of rtu signed decimal degrees"},
        {u"longitude", u"longitude of rtu signed decimal degrees"},
        {u"rtunumber", u"rtu number"},
        {u"name", u"rtu name"},
        {u"address", u"rtu address"},
        {u"batteryvoltage", u"battery voltage"},
        {u"ambient", u"ambient sound level"},
        {u"status", u"number and name of function running or standby"},
        {u"rtuversion", u"rtu version"},
        {u"saveddvcount", u"number of saved digital voice messages"},
        {u"alertcount", u"rtu alert count"},
        {u"cancelcount", u"rtu cancel count"},
        {u"quiettestcount", u"rtu quiet test count"},
        {u"functionrunning", u"current function running"},
    };
    // A linear search that stops at the first match: "rtuversion" is compared with the eight
    // entries before it and then written with the description "rtu version".
    for (const Plain& p : kPlain) {
      if (p.key == key) {
        StringLeaf(doc, key, p.description);
        return;
      }
    }
  }
}

void Leaves(ApiDocument& doc, Keys keys) {
  // The leaves are written in the order of the list, so rearranging a list at a call rearranges
  // the document.
  for (std::u16string_view key : keys) Leaf(doc, key);
}

// The eight leaves that open the items of every family.
void OpeningLeaves(ApiDocument& doc) {
  Leaves(doc, {u"statusready", u"iconcolor", u"iconcolor_changed", u"latitude", u"longitude", u"rtunumber",
               u"name", u"address"});
}

// An object property with a description: "description" first, then
// "type":"object" and "properties". Close it with CloseDescribedObject.
void OpenDescribedObject(ApiDocument& doc, std::u16string_view key, std::u16string_view description) {
  // The members are appended one at a time because the common OpenProperty puts "type" before
  // "description". The object and its "properties" are both left open for the caller's leaves.
  OpenObjectMember(doc, key);
  AppendStringMember(doc, u"description", description);
  AppendStringMember(doc, u"type", u"object");
  schema::OpenProperties(doc);
}

// Closes in the reverse order of opening: first "properties", then the object around it.
void CloseDescribedObject(ApiDocument& doc) {
  schema::CloseProperties(doc);
  schema::CloseProperty(doc);
}

// The condition block kinds: the "status" and "color" enumerations.
struct ConditionKind {
  // Both are spans that own nothing. They point at the constexpr arrays above, which last as long
  // as the program; a kind built on a local array would dangle.
  Values status;
  Values color;
};
// A kind fixes which two lists go together. For example, kRPF allows Reset, Pass or Fail with
// blue, green or red, and kRP leaves out Fail and takes blue and yellow.
constexpr ConditionKind kPF = {kPassFail, kGreenRed};
constexpr ConditionKind kCO = {kClosedOpen, kGreenRed};
constexpr ConditionKind kRP = {kResetPass, kBlueYellow};
constexpr ConditionKind kRPF = {kResetPassFail, kBlueGreenRed};

// Writes one block with "status", "color", "time" and, unless told otherwise, "changed". The
// status and color lists become two separate enumerations, so the schema itself does not say which
// color belongs to which status.
void Condition(ApiDocument& doc, std::u16string_view key, const ConditionKind& kind,
               std::u16string_view description, bool changed = true) {
  OpenDescribedObject(doc, key, description);
  EnumLeaf(doc, u"status", {}, kind.status);
  EnumLeaf(doc, u"color", {}, kind.color);
  DateTimeLeaf(doc, u"time");
  if (changed) ChangedLeaf(doc);
  CloseDescribedObject(doc);
}

// The activity blocks that end most families; "orvalent" leaves out the
// "changed" of the last two.
void ActivityBlocks(ApiDocument& doc, bool changed) {
  // This block has neither "color" nor "changed", whatever the flag says; the flag reaches only
  // the two blocks after it.
  OpenDescribedObject(doc, u"lastfunctionbase", u"last function base");
  StringLeaf(doc, u"function");
  DateTimeLeaf(doc, u"time");
  CloseDescribedObject(doc);

  OpenDescribedObject(doc, u"lastfunctionrtu", u"last function rtu");
  StringLeaf(doc, u"function");
  EnumLeaf(doc, u"color", {}, kGreenRed);
  DateTimeLeaf(doc, u"time");
  if (changed) ChangedLeaf(doc);
  CloseDescribedObject(doc);

  // The last block has the ordinary condition form, so the flag is simply passed on to Condition.
  Condition(doc, u"lastactivation", kPF, u"rtu last activation status", changed);
}

// An array of input or output points.
void Points(ApiDocument& doc, std::u16string_view key, Values status, Values color,
            std::u16string_view nameDescription = u"input name") {
  // Unlike Condition, this takes the status and color lists separately, since the families pair
  // them differently: kOpenClosed goes with kBlue in one and with kBlueRed in another. The members
  // written here describe one point, not the whole array.
  schema::OpenObjectArray(doc, key);
  StringLeaf(doc, u"name", nameDescription);
  EnumLeaf(doc, u"status", {}, status);
  EnumLeaf(doc, u"color", {}, color);
  DateTimeLeaf(doc, u"time");
  ChangedLeaf(doc);
  schema::CloseObjectArray(doc);
}

// The "amplifiers" array; "dunmeric" adds each amplifier's built-in test.
void Amplifiers(ApiDocument& doc, bool builtInTest) {
  // Everything up to CloseObjectArray describes one amplifier. The "color" has no description,
  // while the "status" beside it has one.
  schema::OpenObjectArray(doc, u"amplifiers");
  StringLeaf(doc, u"number", u"amplifier number");
  EnumLeaf(doc, u"status", u"amplifier status", kResetPassFail);
  EnumLeaf(doc, u"color", {}, kBlueGreenRed);
  StringLeaf(doc, u"voltage", u"amplifier voltage");
  StringLeaf(doc, u"current", u"amplifier current");
  ChangedLeaf(doc);
  if (builtInTest) {
    // Unlike the condition blocks, "bit" gives "type" before "description".
    schema::OpenProperty(doc, u"bit", u"object", u"built in test");
    // "bit" is an object inside the amplifier item, with a "status", "color" and "changed" of its
    // own. It must be closed again before the array is, and its "status" knows only Pass and Fail
    // where the amplifier's also has Reset.
    schema::OpenProperties(doc);
    EnumLeaf(doc, u"status", u"built in test status", kPassFail);
    EnumLeaf(doc, u"color", {}, kGreenRed);
    StringLeaf(doc, u"resistance", u"resistance of speaker load");
    ChangedLeaf(doc);
    schema::CloseProperties(doc);
    schema::CloseProperty(doc);
  }
  schema::CloseObjectArray(doc);
}

// Like the other item functions, this one runs between the opening and closing calls of Family, so
// it must leave nothing open. The order shared by all of them is the opening leaves, then the
// family's own leaves, then "lastcomm".
void CalvornControllerItems(ApiDocument& doc) {
  OpeningLeaves(doc);
  Leaves(doc, {u"status", u"rtuversion", u"unittype", u"rtutime", u"timeencryption"});
  Condition(doc, u"lastcomm", kPF, u"last communication status and time");
  Condition(doc, u"power", kPF, u"rtu power status");
  Condition(doc, u"battery", kPF, u"rtu battery status");
  Condition(doc, u"rectifier", kPF, u"rtu rectifier status");
  Condition(doc, u"intrusion", kCO, u"rtu intrusion status");
  Condition(doc, u"timesync", kPF, u"rtu time synchronization status");
  Condition(doc, u"motorfuse", kPF, u"rtu motor fuse status");
  Condition(doc, u"localactivation", kRP, u"rtu local activation status");
  Condition(doc, u"audiocurrent", kRPF, u"rtu audio current status");
  Condition(doc, u"pressure", kRPF, u"rtu pressure status");
  Condition(doc, u"rotation", kRPF, u"rtu rotation status");
  // These leaves need a second call because they come after the condition blocks in the document;
  // merging them into the list above would move them.
  Leaves(doc, {u"alertcount", u"cancelcount", u"functionrunning"});
  ActivityBlocks(doc, true);
}

// Has the longest run of condition blocks and is the only family whose amplifiers include the
// built-in test.
void DunmericItems(ApiDocument& doc) {
  OpeningLeaves(doc);
  Leaves(doc, {u"batteryvoltage", u"ambient", u"status", u"rtuversion", u"unittype", u"rtutime",
               u"timeencryption"});
  Condition(doc, u"lastcomm", kPF, u"last communication status and time");
  Condition(doc, u"nic_primary", kPF, u"nic primary status");
  Condition(doc, u"nic_secondary", kPF, u"nic secondary status");
  Condition(doc, u"power", kPF, u"rtu power status");
  Condition(doc, u"battery", kPF, u"rtu battery status");
  Condition(doc, u"charger", kPF, u"rtu charger status");
  Condition(doc, u"intrusion", kCO, u"rtu intrusion status");
  Condition(doc, u"timesync", kPF, u"rtu time synchronization status");
  Condition(doc, u"sdcard", kPF, u"rtu sd card status");
  Condition(doc, u"firepanel", kPF, u"fire panel status");
  Condition(doc, u"fan", kRPF, u"rtu fan status");
  Condition(doc, u"audiocurrent", kRPF, u"rtu audio current status");
  Condition(doc, u"audioa", kRPF, u"rtu audio current status");
  Condition(doc, u"audiob", kRPF, u"rtu audio current status");
  Condition(doc, u"rotation", kRPF, u"rtu rotation status");
  Condition(doc, u"localactivation", kRP, u"rtu local activation status");
  Leaves(doc, {u"alertcount", u"cancelcount", u"quiettestcount", u"functionrunning"});
  ActivityBlocks(doc, true);
  // Comes after the activity blocks, so here they do not end the item.
  Amplifiers(doc, /*builtInTest=*/true);
}

void OrvalentItems(ApiDocument& doc) {
  OpeningLeaves(doc);
  Leaves(doc, {u"ambient", u"status", u"rtuversion", u"unittype", u"rtutime", u"timeencryption"});
  Condition(doc, u"lastcomm", kPF, u"last communication status and time");
  // The inputs stand between two condition blocks, directly after "lastcomm"; their status list is
  // the one with "Active" and "Inactive".
  Points(doc, u"inputs", kResetActive, kBlueRed);
  Condition(doc, u"audio", kRPF, u"rtu audio status");
  Leaves(doc, {u"saveddvcount", u"alertcount", u"cancelcount", u"functionrunning"});
  // The only call that passes false. It drops "changed" from "lastfunctionrtu" and
  // "lastactivation" alone; "lastcomm", "audio" and the inputs of this family keep theirs.
  ActivityBlocks(doc, false);
}

void Dmr800Items(ApiDocument& doc) {
  OpeningLeaves(doc);
  // The one family without "rtutime"; "timeencryption" is left out as well.
  Leaves(doc, {u"status", u"rtuversion", u"unittype"});
  Condition(doc, u"lastcomm", kPF, u"last communication status and time");
  // "analoginput" keeps the common order: "type" before "description".
  schema::OpenProperty(doc, u"analoginput", u"object", u"analog input");
  // A reading and its time only, without "status", "color" or "changed", which is why Condition is
  // not used.
  schema::OpenProperties(doc);
  StringLeaf(doc, u"volts");
  DateTimeLeaf(doc, u"time");
  schema::CloseProperties(doc);
  schema::CloseProperty(doc);
  Condition(doc, u"power", kPF, u"rtu power status");
  Condition(doc, u"isopower", kPF, u"rtu power status");
  Points(doc, u"digitalinputs", kOpenClosed, kBlue);
  // With no description given, the order of "type" and "description" does not matter here, and the
  // common helper serves.
  schema::OpenProperty(doc, u"satellitesignal", u"object");
  schema::OpenProperties(doc);
  StringLeaf(doc, u"signal", u"satellite signal level");
  DateTimeLeaf(doc, u"time");
  schema::CloseProperties(doc);
  schema::CloseProperty(doc);
  Condition(doc, u"audiocurrent", kRPF, u"rtu audio status");
  Leaves(doc, {u"alertcount", u"cancelcount", u"quiettestcount", u"functionrunning"});
  ActivityBlocks(doc, true);
}

// Ends after the intrusion block: this family has no counters, no "functionrunning" and no
// activity blocks.
void RepeaterItems(ApiDocument& doc) {
  OpeningLeaves(doc);
  Leaves(doc, {u"status", u"rtuversion", u"unittype", u"rtutime", u"timeencryption"});
  Condition(doc, u"lastcomm", kPF, u"last communication status and time");
  Condition(doc, u"power", kPF, u"rtu power status");
  Condition(doc, u"battery", kPF, u"rtu battery status");
  Condition(doc, u"charger", kPF, u"rtu charger status");
  Condition(doc, u"intrusion", kCO, u"rtu intrusion status");
}

// The shortest item. It has no "status" and no "rtuversion" leaf, and like "repeater" it leaves
// out the activity blocks.
void BaseItems(ApiDocument& doc) {
  OpeningLeaves(doc);
  Leaves(doc, {u"unittype", u"rtutime"});
  Condition(doc, u"lastcomm", kPF, u"last communication status and time");
  Condition(doc, u"timesync", kPF, u"time synchronization status");
}

// Close to "orvalent", but it adds "isopower" and the amplifiers and keeps "changed" in the
// activity blocks, so a change to one family does not carry over to the other.
void Nx400Items(ApiDocument& doc) {
  OpeningLeaves(doc);
  Leaves(doc, {u"ambient", u"status", u"rtuversion", u"unittype", u"rtutime", u"timeencryption"});
  Condition(doc, u"lastcomm", kPF, u"last communication status and time");
  Condition(doc, u"isopower", kPF, u"rtu power status");
  Points(doc, u"inputs", kResetActive, kBlueRed);
  Condition(doc, u"audio", kRPF, u"rtu audio status");
  Leaves(doc, {u"saveddvcount", u"alertcount", u"cancelcount", u"functionrunning"});
  ActivityBlocks(doc, true);
  // The amplifiers have the same members as those of "dunmeric" except for "bit".
  Amplifiers(doc, /*builtInTest=*/false);
}

void NxbruItems(ApiDocument& doc) {
  OpeningLeaves(doc);
  Leaves(doc, {u"ambient", u"status", u"rtuversion", u"unittype", u"rtutime", u"timeencryption"});
  Condition(doc, u"lastcomm", kPF, u"last communication status and time");
  Condition(doc, u"audio", kRPF, u"rtu audio status");
  Leaves(doc, {u"saveddvcount", u"alertcount", u"cancelcount", u"functionrunning"});
  ActivityBlocks(doc, true);
  // Here the inputs follow the activity blocks and read Open or Closed, unlike the other two
  // "orvalent" families, where they come earlier and use kResetActive.
  Points(doc, u"inputs", kOpenClosed, kBlueRed);
  // The only call that replaces the default description of "name", which speaks of an input.
  Points(doc, u"outputs", kOpenClosed, kBlueRed, u"output name");
}

// A family array: "type":"array" and the items object, nothing else.
void Family(ApiDocument& doc, std::u16string_view key, void (*items)(ApiDocument&)) {
  // The items function is a plain pointer called between the opening and closing calls, which
  // keeps the array frame the same for each family. The frame is closed from the inside out.
  schema::OpenProperty(doc, key, u"array");
  schema::OpenObjectItems(doc);
  items(doc);
  schema::CloseObjectItems(doc);
  schema::CloseProperty(doc);
}

}  // namespace

// The order of the Family calls is the order of the arrays in the document. To add a family, write
// an item function and add one line here. The result is the one WriteSchemaDocument gives.
bool TryAppendRtuSchema(char16_t* buffer) {
  return schema::WriteSchemaDocument(buffer, [](ApiDocument& doc) {
    schema::OpenRoot(doc, u"rtu", u"rtu status");
    schema::AppendReplyEnvelope(doc);
    Family(doc, u"calvorncontroller", CalvornControllerItems);
    Family(doc, u"dunmeric", DunmericItems);
    Family(doc, u"orvalent", OrvalentItems);
    Family(doc, u"dmr800", Dmr800Items);
    Family(doc, u"repeater", RepeaterItems);
    Family(doc, u"base", BaseItems);
    Family(doc, u"orvalent-nx400", Nx400Items);
    Family(doc, u"orvalent-nxbru", NxbruItems);
    schema::CloseRoot(doc);
  });
}

// The cast to void marks the result as dropped on purpose; callers that need it use the Try form.
void AppendRtuSchema(char16_t* buffer) { (void)TryAppendRtuSchema(buffer); }
