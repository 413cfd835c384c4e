// The small XML document model of the mass-notification library: enough to
// read the server's replies and to write and load simple documents.
//
// Parsing never fails: any text gives some tree. It is bounded: at most
// kMaxDocumentChars characters are read, elements nested deeper than
// kMaxDepth are dropped with their content, and "!" and "?" tags (comments,
// declarations, DTDs) are skipped, so no entity or outside reference is ever
// processed. Character references are kept as written. Trees are freed
// without recursion.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace massnotify {

inline constexpr size_t kMaxDocumentChars = 2'000'000;
inline constexpr int kMaxDepth = 64;

class CXmlElement {
 public:
  CXmlElement() = default;
  CXmlElement(std::string name, std::string attributes);
  ~CXmlElement();
  CXmlElement(const CXmlElement&) = delete;
  CXmlElement& operator=(const CXmlElement&) = delete;

  const std::string& Name() const { return name_; }
  const std::string& Attributes() const { return attributes_; }
  const std::string& Text() const { return text_; }
  CXmlElement* Parent() const { return parent_; }
  size_t ChildCount() const { return children_.size(); }

  // The first child named exactly name, or nullptr; remembers where it stopped.
  CXmlElement* FindChild(std::string_view name);
  // The next child after the remembered one with the remembered name.
  CXmlElement* FindNextChild();
  // The children in order; nullptr at the end.
  CXmlElement* FirstChild();
  CXmlElement* NextChild();
  // Appends a child (name trimmed); the text is stored with &, < and >
  // written as &amp;, &lt; and &gt;. text / attributes may be nullptr.
  CXmlElement* AddChild(std::string_view name, const char* text, const char* attributes);
  // The value of name="value" in the attribute text; empty when absent.
  std::string GetAttribute(std::string_view name) const;

 private:
  friend class CXmlDocument;
  void Reset();
  CXmlElement* Append(std::unique_ptr<CXmlElement> child);

  std::string name_;
  std::string attributes_;
  std::string text_;
  std::vector<std::unique_ptr<CXmlElement>> children_;
  size_t findPosition_ = 0;  // index after the last found child
  std::string findName_;
  size_t nextPosition_ = 0;  // FirstChild / NextChild
  CXmlElement* parent_ = nullptr;
};

class CXmlDocument {
 public:
  CXmlDocument() = default;
  CXmlDocument(const CXmlDocument&) = delete;
  CXmlDocument& operator=(const CXmlDocument&) = delete;

  // Replaces the tree with the one read from text; always 1.
  int Parse(std::string_view text);
  // Reads and parses a file: 0 when it cannot be opened (after a message box
  // captioned "ERROR OPENING FILE" with the system's text) or read. Line feeds
  // are removed when removeLineFeeds is non-zero, carriage returns and tabs always.
  int Load(const std::string& fileName, int removeLineFeeds);
  // "<?xml version=\"1.0\"?>\r\n" and the tree, indented.
  std::string ToText();
  // Creates or truncates the file and writes ToText; 0 on a file error.
  int Save(const std::string& fileName);

  CXmlElement& Root() { return root_; }
  const std::string& Source() const { return source_; }

 private:
  void Write(const CXmlElement& element, std::string& out);

  std::string source_;
  int depth_ = -1;
  CXmlElement root_;
  CXmlElement* current_ = nullptr;
};

// Text trimmed of blanks, tabs, carriage returns and line feeds at both ends.
std::string_view TrimWhite(std::string_view text);

}  // namespace massnotify
