/*
 * Checks the XML document model through its public methods. Parsed trees are flattened by Dump
 * into one line of text, so that a table of inputs can be compared with expected strings. Other
 * tests build documents by hand or through temporary files to cover the limits on depth and size,
 * the two child cursors, escaping, indentation and the file errors.
 */
#include "libs/massnotify/core/xml_document.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

namespace massnotify {
namespace {

// NAME[attributes]{text}(children...) of a tree.
std::string Dump(CXmlElement& e) {
  // The walk moves the cursor of e, which is why e is not const. The recursive call moves only the
  // cursors further down, so the loop here keeps its place.
  std::string out = e.Name();
  if (!e.Attributes().empty()) out += "[" + e.Attributes() + "]";
  if (!e.Text().empty()) out += "{" + e.Text() + "}";
  if (e.ChildCount() > 0) {
    out += "(";
    bool first = true;
    for (CXmlElement* c = e.FirstChild(); c != nullptr; c = e.NextChild()) {
      if (!first) out += ",";
      first = false;
      out += Dump(*c);
    }
    out += ")";
  }
  return out;
}

// One input and the Dump of the tree it must give; an empty tree string stands for a root without
// name, text or children.
struct ParseCase {
  const char* input;
  const char* tree;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, GivesTheTree) {
  CXmlDocument doc;
  EXPECT_EQ(doc.Parse(GetParam().input), 1);
  EXPECT_EQ(Dump(doc.Root()), GetParam().tree);
}

// In the unmatched case </B> moves up to A, </C> finds no parent above the root and changes
// nothing, and D therefore still lands beside B.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTest,
    ::testing::Values(
        // A login reply: the chain and the trimmed texts.
        ParseCase{"<XML><DATA><SCMD><RSP><RID>RID_REGISTER</RID><SID> 42 </SID></RSP></SCMD></DATA></XML>",
                  "XML(DATA(SCMD(RSP(RID{RID_REGISTER},SID{42}))))"},
        // An empty element leaves the current element as it was.
        ParseCase{"<A><B/><C>x</C></A>", "A(B,C{x})"},
        ParseCase{"<A><B attr=\"1\" /><C/></A>", "A(B[attr=\"1\"],C)"},
        // Character references stay as written.
        ParseCase{"<A>a&amp;b</A>", "A{a&amp;b}"},
        // Attribute text: everything after the name, trimmed.
        ParseCase{"<A  x=\"1\"  y='2' >t</A>", "A[x=\"1\"  y='2']{t}"},
        // An unmatched end tag only moves up; text outside elements is dropped.
        ParseCase{"lead<A><B>1</B></C><D>2</D></A>tail", "A(B{1},D{2})"},
        // Declarations and comments are skipped; what follows them is text.
        ParseCase{"<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"boom\">]><A>&e;</A>", "A{&e;}"},
        ParseCase{"<A><!-- note -->v</A>", "A{v}"},
        // End tags are not matched by name.
        ParseCase{"<A><B>1</X><C/></A>", "A(B{1},C)"},
        ParseCase{"", ""}, ParseCase{"just text", ""}, ParseCase{"<>", ""}));

// E0 to E63 take the depths 1 to 64 and are kept, E64 to E99 are dropped. Of the 100 end tags the
// first 36 use up the dropped count and the other 64 lead back to the root, so AFTER must be its
// child.
TEST(XmlDocumentTest, ElementsNestedDeeperThanTheLimitAreDropped) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "<E" + std::to_string(i) + ">";
  text += "deep";
  for (int i = 99; i >= 0; --i) text += "</E" + std::to_string(i) + ">";
  text = "<R>" + text + "<AFTER>x</AFTER></R>";
  CXmlDocument doc;
  doc.Parse(text);
  int depth = 0;
  CXmlElement* e = &doc.Root();
  while (e->ChildCount() > 0) {
    // The first child's own name is searched for, so this steps down one level by way of both
    // cursors.
    e = e->FindChild(e->FirstChild()->Name());
    ++depth;
  }
  EXPECT_EQ(depth, kMaxDepth);
  // The element after the dropped ones is the root's child again.
  EXPECT_NE(doc.Root().FindChild("AFTER"), nullptr);
  EXPECT_EQ(doc.Root().FindChild("AFTER")->Text(), "x");
}

// The cut leaves "<A>" and 1,999,997 times "x". Had the rest been read, B would appear as a child,
// because tags after the root's end tag are still added to the root.
TEST(XmlDocumentTest, ReadsAtMostTheDocumentCap) {
  std::string text = "<A>" + std::string(kMaxDocumentChars, 'x') + "</A><B/>";
  CXmlDocument doc;
  doc.Parse(text);
  EXPECT_EQ(doc.Source().size(), kMaxDocumentChars);
  EXPECT_EQ(doc.Root().Name(), "A");
  EXPECT_EQ(doc.Root().ChildCount(), 0u);
}

TEST(XmlDocumentTest, AVeryDeepTreeIsFreedWithoutRecursion) {
  auto doc = std::make_unique<CXmlDocument>();
  CXmlElement* e = &doc->Root();
  // AddChild sets no limit on depth, so the tree can grow far beyond what Parse would keep.
  for (int i = 0; i < 200000; ++i) e = e->AddChild("E", nullptr, nullptr);
  doc.reset();  // a recursive free would overflow the stack here
  SUCCEED();
}

TEST(XmlElementTest, FindChildAndFindNextChildWalkTheSameName) {
  CXmlDocument doc;
  doc.Parse("<R><A>1</A><B>x</B><A>2</A><a>3</a></R>");
  CXmlElement& r = doc.Root();
  ASSERT_NE(r.FindChild("A"), nullptr);
  // This second FindChild rewinds the search to the first A, so the FindNextChild after it must
  // give the second one.
  EXPECT_EQ(r.FindChild("A")->Text(), "1");
  CXmlElement* next = r.FindNextChild();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->Text(), "2");
  EXPECT_EQ(r.FindNextChild(), nullptr);  // "a" differs in case
  EXPECT_EQ(r.FindChild("C"), nullptr);
  EXPECT_EQ(next->Parent(), &r);
}

struct AddChildCase {
  const char* name;
  const char* text;
  const char* storedName;
  const char* storedText;
};

// An "&" is escaped whatever follows it, so text that already looks like a reference gains another
// "amp;". A null text is stored as an empty one.
TEST(XmlElementTest, AddChildTrimsTheNameAndEscapesTheText) {
  const AddChildCase cases[] = {{"A", "a&b", "A", "a&amp;b"},
                                {" B ", "<x>", "B", "&lt;x&gt;"},
                                {"C", "&lt;", "C", "&amp;lt;"},
                                {"D", nullptr, "D", ""}};
  CXmlElement root;
  for (const AddChildCase& c : cases) {
    CXmlElement* e = root.AddChild(c.name, c.text, nullptr);
    EXPECT_EQ(e->Name(), c.storedName);
    EXPECT_EQ(e->Text(), c.storedText);
    EXPECT_EQ(e->Parent(), &root);
  }
  EXPECT_EQ(root.ChildCount(), std::size(cases));
}

TEST(XmlElementTest, GetAttributeReadsTheQuotedValue) {
  CXmlElement e;
  // The last value has no closing quote and is read to the end of the attribute text.
  CXmlElement* c = e.AddChild("A", nullptr, "id=\"7\" name=\"bob\" open=\"x");
  EXPECT_EQ(c->GetAttribute("id"), "7");
  EXPECT_EQ(c->GetAttribute("name"), "bob");
  EXPECT_EQ(c->GetAttribute("open"), "x");
  EXPECT_EQ(c->GetAttribute("none"), "");
}

// B and D hold text and stay on one line, while A and C have none and put their end tags on a line
// of their own.
TEST(XmlDocumentTest, ToTextIndentsByDepth) {
  CXmlDocument doc;
  doc.Parse("<A k=\"v\"><B>1</B><C><D>2</D></C></A>");
  EXPECT_EQ(doc.ToText(),
            "<?xml version=\"1.0\"?>\r\n"
            "<A k=\"v\">\r\n"
            " <B>1</B>\r\n"
            " <C>\r\n"
            "  <D>2</D>\r\n"
            " </C>\r\n"
            "</A>\r\n");
}

TEST(XmlDocumentTest, SaveAndLoadRoundTrip) {
  testing_support::TempFolder folder;
  CXmlDocument doc;
  doc.Parse("<A><B>1</B><C>two words</C></A>");
  ASSERT_EQ(doc.Save(folder.File("a.xml")), 1);
  CXmlDocument again;
  ASSERT_EQ(again.Load(folder.File("a.xml"), 1), 1);
  // The indentation written by Save does not come back as text, because Parse trims it away; the
  // blank inside "two words" stays.
  EXPECT_EQ(Dump(again.Root()), "A(B{1},C{two words})");
  EXPECT_EQ(doc.Save(folder.File("missing/a.xml")), 0);
}

TEST(XmlDocumentTest, LoadOfAMissingFileShowsTheBoxAndFails) {
  testing_support::TempFolder folder;
  testing_support::ScriptedUi ui;
  CXmlDocument doc;
  EXPECT_EQ(doc.Load(folder.File("none.xml"), 0), 0);
  ASSERT_EQ(ui.Questions().size(), 1u);
  EXPECT_EQ(ui.Questions()[0].caption, u"ERROR OPENING FILE");
  // The wording comes from the system and can differ, so only its presence is checked.
  EXPECT_FALSE(ui.Questions()[0].text.empty());
}

TEST(XmlDocumentTest, LoadRemovesLineFeedsOnlyWhenAsked) {
  testing_support::TempFolder folder;
  // Opened in binary mode, so that the line ends reach the file exactly as written here.
  std::FILE* f = std::fopen(folder.File("b.xml").c_str(), "wb");
  std::fputs("<A>\r\n\tx\ny</A>", f);
  std::fclose(f);
  CXmlDocument doc;
  ASSERT_EQ(doc.Load(folder.File("b.xml"), 1), 1);
  EXPECT_EQ(doc.Root().Text(), "xy");
  ASSERT_EQ(doc.Load(folder.File("b.xml"), 0), 1);
  // The line feed between x and y stays, but the one in front of x is trimmed by Parse.
  EXPECT_EQ(doc.Root().Text(), "x\ny");
}

}  // namespace
}  // namespace massnotify
