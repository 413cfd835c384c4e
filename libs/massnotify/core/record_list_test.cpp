#include "libs/massnotify/core/record_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace massnotify {
namespace {

std::vector<std::string> Items(const RecordList<std::string>& list) {
  std::vector<std::string> out;
  list.ForEach([&](const std::string& s) { out.push_back(s); });
  return out;
}

TEST(RecordListTest, CursorsFollowTheTable) {
  struct Step {
    const char* op;  // "set" index, "remove", "pop"
    int index;
    int cursorAfter;        // -1: no cursor
    const char* current;    // payload at the cursor, or nullptr
    std::vector<std::string> items;
  };
  const Step steps[] = {
      {"set", 1, 1, "b", {"a", "b", "c", "d"}},
      {"set", -1, 1, "b", {"a", "b", "c", "d"}},  // out of range: unchanged
      {"set", 4, 1, "b", {"a", "b", "c", "d"}},   // the count: unchanged
      {"remove", 0, 1, "c", {"a", "c", "d"}},
      {"set", 2, 2, "d", {"a", "c", "d"}},
      {"remove", 0, -1, nullptr, {"a", "c"}},     // the last one: no cursor
      {"pop", 0, -1, nullptr, {"c"}},
      {"set", 0, 0, "c", {"c"}},
      {"remove", 0, -1, nullptr, {}},
  };
  RecordList<std::string> list;
  for (const char* s : {"a", "b", "c", "d"}) list.Append(s);
  EXPECT_EQ(list.CursorIndex(), 3);  // Append moves the cursor to the new node
  EXPECT_EQ(*list.Current(), "d");
  for (const Step& s : steps) {
    const std::string op = s.op;
    if (op == "set") list.SetCursor(s.index);
    if (op == "remove") list.RemoveCurrent();
    if (op == "pop") EXPECT_EQ(list.PopHead(), "a");
    EXPECT_EQ(list.CursorIndex(), s.cursorAfter) << op << " " << s.index;
    if (s.current == nullptr) {
      EXPECT_EQ(list.Current(), nullptr);
    } else {
      ASSERT_NE(list.Current(), nullptr);
      EXPECT_EQ(*list.Current(), s.current);
    }
    EXPECT_EQ(Items(list), s.items);
    EXPECT_EQ(list.Count(), static_cast<int>(s.items.size()));
  }
  // An emptied list takes new nodes again.
  list.Append("z");
  EXPECT_EQ(Items(list), std::vector<std::string>{"z"});
}

TEST(RecordListTest, RecordsAreCopiedWholeAndALongListIsFreedWithoutRecursion) {
  RecordList<GroupEntry> groups;
  GroupEntry g{};
  SetField(g.name, std::string(300, 'n'));  // cut to the width, no terminator
  SetField(g.key, "7");
  groups.Append(g);
  SetField(g.name, "changed");
  EXPECT_EQ(FieldString(groups.Current()->name), std::string(256, 'n'));
  EXPECT_EQ(FieldString(groups.Current()->key), "7");
  RecordList<int> many;
  for (int i = 0; i < 500000; ++i) many.Append(i);
  many.Clear();
  EXPECT_EQ(many.Count(), 0);
}

}  // namespace
}  // namespace massnotify
