// The library's singly linked list of owned payloads (texts or fixed-size
// records copied whole) with one cursor, and the fixed-size records its
// caches and dialogs keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace massnotify {

template <class T>
class RecordList {
 public:
  RecordList() = default;
  ~RecordList() { Clear(); }
  RecordList(const RecordList&) = delete;
  RecordList& operator=(const RecordList&) = delete;

  // Copies the payload to a new last node; the cursor moves to it.
  void Append(const T& payload) {
    auto node = std::make_unique<Node>(payload);
    Node* raw = node.get();
    if (tail_ == nullptr) {
      head_ = std::move(node);
      previous_ = nullptr;
    } else {
      previous_ = tail_;
      tail_->next = std::move(node);
    }
    tail_ = raw;
    cursor_ = raw;
    cursorIndex_ = count_;
    ++count_;
  }
  // Moves the cursor to index when 0 <= index < Count(); otherwise no change.
  void SetCursor(int index) {
    if (index < 0 || index >= count_) return;
    previous_ = nullptr;
    cursor_ = head_.get();
    for (int i = 0; i < index; ++i) {
      previous_ = cursor_;
      cursor_ = cursor_->next.get();
    }
    cursorIndex_ = index;
  }
  // The cursor's payload; nullptr without a cursor.
  T* Current() { return cursor_ ? &cursor_->payload : nullptr; }
  int CursorIndex() const { return cursorIndex_; }
  // Removes the cursor's node; the cursor moves to the node after it (same
  // index), or to none when it was the last.
  void RemoveCurrent() {
    if (cursor_ == nullptr) return;
    std::unique_ptr<Node>& link = previous_ ? previous_->next : head_;
    std::unique_ptr<Node> gone = std::move(link);
    link = std::move(gone->next);
    if (tail_ == cursor_) tail_ = previous_;
    cursor_ = link.get();
    --count_;
    if (cursor_ == nullptr) {
      cursorIndex_ = -1;
      previous_ = nullptr;
    }
  }
  // A copy of the first payload, which is removed; the cursor is dropped.
  // Precondition: Count() > 0.
  T PopHead() {
    T payload = head_->payload;
    std::unique_ptr<Node> gone = std::move(head_);
    head_ = std::move(gone->next);
    if (head_ == nullptr) tail_ = nullptr;
    --count_;
    cursor_ = nullptr;
    previous_ = nullptr;
    cursorIndex_ = -1;
    return payload;
  }
  // Frees every node, without recursion.
  void Clear() {
    while (head_ != nullptr) head_ = std::move(head_->next);
    tail_ = nullptr;
    previous_ = nullptr;
    cursor_ = nullptr;
    count_ = 0;
    cursorIndex_ = -1;
  }
  int Count() const { return count_; }

  // Reading in order, leaving the cursor alone.
  template <class F>
  void ForEach(F&& f) const {
    for (const Node* n = head_.get(); n != nullptr; n = n->next.get()) f(n->payload);
  }

 private:
  struct Node {
    explicit Node(const T& p) : payload(p) {}
    T payload;
    std::unique_ptr<Node> next;
  };
  std::unique_ptr<Node> head_;
  Node* tail_ = nullptr;
  Node* previous_ = nullptr;
  Node* cursor_ = nullptr;
  int count_ = 0;
  int cursorIndex_ = -1;
};

// Cache records: NUL-padded 8-bit texts; a value as long as its field has no
// terminator, so every reader takes a field as bounded (FieldString).
#pragma pack(push, 1)
struct UserEntry {
  char name[256];
  char displayName[256];
  char key[256];
  char status[256];  // "Online" for a user who is on line
};
struct GroupEntry {
  char name[256];
  char key[256];
};
struct TemplateEntry {
  char name[1024];
  char key[256];
};
struct MessageResponseEntry {
  char text1[256];
  char text2[50];
  char text3[50];
  char text4[256];
};
// A list entry of the recipient selection: a name and its icon.
struct FoundItem {
  char name[260];
  int32_t icon;
};
#pragma pack(pop)
static_assert(sizeof(UserEntry) == 1024);
static_assert(offsetof(UserEntry, displayName) == 256 && offsetof(UserEntry, key) == 512 &&
              offsetof(UserEntry, status) == 768);
static_assert(sizeof(GroupEntry) == 512 && offsetof(GroupEntry, key) == 256);
static_assert(sizeof(TemplateEntry) == 1280 && offsetof(TemplateEntry, key) == 1024);
static_assert(sizeof(MessageResponseEntry) == 612);
static_assert(offsetof(MessageResponseEntry, text2) == 256 && offsetof(MessageResponseEntry, text3) == 306 &&
              offsetof(MessageResponseEntry, text4) == 356);
static_assert(sizeof(FoundItem) == 264 && offsetof(FoundItem, icon) == 260);

// The text of a field: up to its first NUL, at most N characters.
template <size_t N>
std::string FieldString(const char (&field)[N]) {
  return std::string(field, ::strnlen(field, N));
}
// Copies at most N characters, NUL-padding the rest (no terminator when the
// text fills the field).
template <size_t N>
void SetField(char (&field)[N], std::string_view text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size() < N ? text.size() : N);
}

}  // namespace massnotify
