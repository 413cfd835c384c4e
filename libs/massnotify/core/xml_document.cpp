/*
 * Turns text into a tree of named elements and back again. Load drops carriage returns and tabs
 * from a file and hands the rest to Parse, which walks it once, has Classify judge each finished
 * tag and hangs new elements under current_, the element now open. An element owns its children
 * and keeps two separate cursors over them, one for the search by name and one for the walk in
 * order. ToText writes the tree through the recursive Write, which tracks its level in depth_, and
 * Save puts that text into a file.
 */
#include "libs/massnotify/core/xml_document.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/text.h"
#include "platform/ui_services.h"

namespace massnotify {

// The result points into the caller's characters, so it must not outlive them. For " 42 " first is
// 1 and last is 2, which gives the two characters "42".
std::string_view TrimWhite(std::string_view text) {
  constexpr std::string_view kWhite = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(kWhite);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kWhite);
  return text.substr(first, last - first + 1);
}

CXmlElement::CXmlElement(std::string name, std::string attributes)
    : name_(std::move(name)), attributes_(std::move(attributes)) {}

CXmlElement::~CXmlElement() { Reset(); }

// Frees the subtree without recursion: every element taken off the work list
// hands its children to the list before it goes.
void CXmlElement::Reset() {
  std::vector<std::unique_ptr<CXmlElement>> pending = std::move(children_);
  children_.clear();
  while (!pending.empty()) {
    std::unique_ptr<CXmlElement> e = std::move(pending.back());
    pending.pop_back();
    for (auto& child : e->children_) pending.push_back(std::move(child));
    // Emptied before e is destroyed, so the Reset in its destructor finds no children and the call
    // depth stays constant.
    e->children_.clear();
  }
  name_.clear();
  attributes_.clear();
  text_.clear();
  findPosition_ = 0;
  findName_.clear();
  nextPosition_ = 0;
}

// The elements sit behind unique_ptr, so the returned pointer stays valid while children_ grows,
// until this element is reset or destroyed.
CXmlElement* CXmlElement::Append(std::unique_ptr<CXmlElement> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return children_.back().get();
}

CXmlElement* CXmlElement::FindChild(std::string_view name) {
  // Name and position are kept in the element, so a second FindChild on it ends the search that
  // was under way.
  findName_ = std::string(name);
  findPosition_ = 0;
  return FindNextChild();
}

CXmlElement* CXmlElement::FindNextChild() {
  while (findPosition_ < children_.size()) {
    CXmlElement* e = children_[findPosition_++].get();
    if (e->name_ == findName_) return e;
  }
  return nullptr;
}

CXmlElement* CXmlElement::FirstChild() {
  nextPosition_ = 0;
  return NextChild();
}

CXmlElement* CXmlElement::NextChild() {
  if (nextPosition_ >= children_.size()) return nullptr;
  return children_[nextPosition_++].get();
}

CXmlElement* CXmlElement::AddChild(std::string_view name, const char* text, const char* attributes) {
  auto child = std::make_unique<CXmlElement>(std::string(TrimWhite(name)), attributes ? attributes : "");
  if (text != nullptr) {
    std::string escaped;
    for (const char* p = text; *p != '\0'; ++p) {
      switch (*p) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += *p;
      }
    }
    child->text_ = std::move(escaped);
  }
  return Append(std::move(child));
}

std::string CXmlElement::GetAttribute(std::string_view name) const {
  const std::string key = std::string(name) + "=";
  const size_t at = attributes_.find(key);
  if (at == std::string::npos) return {};
  // For name in id="7" name="bob" the key is found at 7 and has 5 characters, so the value starts
  // at 13 and ends before the quote at 16.
  size_t start = at + key.size() + 1;  // past the "=" and the opening quote
  // When the text ends right after the "=", start would lie one past the end and substr would
  // throw.
  if (start > attributes_.size()) start = attributes_.size();
  const size_t end = attributes_.find('"', start);
  return attributes_.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

namespace {

enum class TagKind { kStart, kEnd, kEmpty, kSkip };

TagKind Classify(const std::string& tag, std::string& content) {
  TagKind kind = TagKind::kStart;
  char before = '0';
  content.clear();
  for (const char c : tag) {
    if ((c == '!' || c == '?') && before == '<') return TagKind::kSkip;
    if (c == '/' && before == '<') {
      kind = TagKind::kEnd;
    } else if (c == '>' && before == '/') {
      // Takes back the "/" that was added as content one step earlier. In "</>" it was never
      // added, and pop_back on an empty string is undefined.
      if (!content.empty()) content.pop_back();
      kind = TagKind::kEmpty;
    } else if (c != '<' && c != '>') {
      content += c;
    }
    before = c;
  }
  return kind;
}

}  // namespace

int CXmlDocument::Parse(std::string_view text) {
  if (text.size() > kMaxDocumentChars) text = text.substr(0, kMaxDocumentChars);
  root_.Reset();
  source_ = std::string(text);
  current_ = &root_;
  std::string tag;
  std::string body;
  std::string content;
  bool inTag = false;
  int depth = 0;    // of current_; the root is 0
  int dropped = 0;  // open elements below kMaxDepth that were not kept
  for (const char c : source_) {
    if (c == '<') {
      tag += c;
      // Each "<" overwrites the text with the run just before it. In <A>x<B/></A>, A first gets
      // "x" and then, at its end tag, an empty text.
      if (dropped == 0) current_->text_ = std::string(TrimWhite(body));
      body.clear();
      inTag = true;
    } else if (c == '>' && !tag.empty()) {
      tag += c;
      const TagKind kind = Classify(tag, content);
      tag.clear();
      // The characters after a skipped tag are text, like after any other tag.
      inTag = false;
      if (kind == TagKind::kSkip) continue;
      if (kind == TagKind::kStart || kind == TagKind::kEmpty) {
        const size_t blank = content.find(' ');
        std::string name = content.substr(0, blank);
        std::string attributes =
            blank == std::string::npos ? std::string() : std::string(TrimWhite(content.substr(blank + 1)));
        // The first named tag fills the root itself rather than adding a child. The root then
        // stays current even if that tag was empty, so later top-level tags become its children.
        if (root_.name_.empty() && current_ == &root_ && dropped == 0) {
          root_.name_ = std::move(name);
          root_.attributes_ = std::move(attributes);
        } else if (dropped > 0 || depth >= kMaxDepth) {
          // Only start tags are counted, because an empty element has no end tag that would lower
          // the count again.
          if (kind == TagKind::kStart) ++dropped;
        } else {
          current_ = current_->Append(std::make_unique<CXmlElement>(std::move(name), std::move(attributes)));
          ++depth;
          if (kind == TagKind::kEmpty) {
            current_ = current_->parent_;
            --depth;
          }
        }
      } else if (dropped > 0) {
        --dropped;
      } else if (current_->parent_ != nullptr) {
        current_ = current_->parent_;
        --depth;
      }
    } else if (inTag) {
      tag += c;
    } else {
      body += c;
    }
  }
  return 1;
}

int CXmlDocument::Load(const std::string& fileName, int removeLineFeeds) {
  std::FILE* f = std::fopen(fileName.c_str(), "rb");
  if (f == nullptr) {
    // Taken first, because later calls may change errno.
    const std::string why = std::strerror(errno);
    platform::MessageBoxU16(nullptr, platform::Cp1252ToU16(why), u"ERROR OPENING FILE", MB_OK);
    return 0;
  }
  std::string text;
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    text.append(buffer, n);
    if (text.size() > 2 * kMaxDocumentChars) break;  // beyond what Parse reads, even after removals
  }
  // The error flag belongs to the open stream, so it is read before fclose. On a read error Parse
  // is not reached and the old tree stays.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return 0;
  std::string kept;
  kept.reserve(text.size());
  for (const char c : text) {
    if ((c == '\n' && removeLineFeeds != 0) || c == '\r' || c == '\t') continue;
    kept += c;
  }
  return Parse(kept);
}

void CXmlDocument::Write(const CXmlElement& element, std::string& out) {
  ++depth_;
  // The root is written at depth 0, as ToText starts from -1, and each level adds one blank.
  const std::string indent(static_cast<size_t>(depth_ < 0 ? 0 : depth_), ' ');
  out += indent;
  out += '<';
  out += element.name_;
  if (!element.attributes_.empty()) {
    out += ' ';
    out += element.attributes_;
  }
  out += '>';
  // Without text the children start on a line of their own and the end tag is indented; with text,
  // what follows continues on the same line. The text goes out as stored, since AddChild has
  // already escaped it.
  out += element.text_.empty() ? std::string("\r\n") : element.text_;
  for (const auto& child : element.children_) Write(*child, out);
  if (element.text_.empty()) out += indent;
  out += "</";
  out += element.name_;
  out += ">\r\n";
  --depth_;
}

std::string CXmlDocument::ToText() {
  std::string out = "<?xml version=\"1.0\"?>\r\n";
  depth_ = -1;
  Write(root_, out);
  depth_ = -1;
  return out;
}

int CXmlDocument::Save(const std::string& fileName) {
  std::FILE* f = std::fopen(fileName.c_str(), "wb");
  if (f == nullptr) return 0;
  const std::string text = ToText();
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose writes out what is still buffered, so its result counts too. It stands first in the
  // condition so that the file is closed even after a short write.
  return (std::fclose(f) == 0 && written) ? 1 : 0;
}

}  // namespace massnotify
