/*
 * Holds the table of UI texts and fills it with the built-in ones. The source list is expanded
 * twice, once for the texts and once for the slot numbers, and compile-time checks on both stop a
 * build whose list does not fit the table. The main window's handle is kept here too, under a
 * mutex.
 */
#include "station/core/ui_strings.h"

#include <mutex>

#include "platform/pages.h"
#include "platform/text.h"

char16_t (&u_strings)[kUiStringSlots][kUiStringUnits] = platform::ZeroedTable<char16_t[kUiStringSlots][kUiStringUnits]>();

namespace {

struct BuiltInText {
  int slot;
  const char16_t* text;
};

// Every slot with a built-in text, from the one source of the texts.
constexpr BuiltInText kBuiltInTexts[] = {
#define UI_TEXT(slot, identifier, text) {slot, text},
#define UI_NONE(slot, identifier)
#include "station/core/strings_table.def"
#undef UI_TEXT
#undef UI_NONE
};

// Every slot of the source, with or without a text, in the source's order.
constexpr int kSourceSlots[] = {
#define UI_TEXT(slot, identifier, text) slot,
#define UI_NONE(slot, identifier) slot,
#include "station/core/strings_table.def"
#undef UI_TEXT
#undef UI_NONE
};

// The count is compared first, so the loop stays within the array; equal count and matching
// positions together rule out gaps and duplicates.
constexpr bool SourceListsEverySlotInOrder() {
  if (sizeof(kSourceSlots) / sizeof(kSourceSlots[0]) != kUiStringSlots) return false;
  for (int i = 0; i < kUiStringSlots; ++i) {
    if (kSourceSlots[i] != i) return false;
  }
  return true;
}
static_assert(SourceListsEverySlotInOrder(), "strings_table.def must list slots 0..1299 once each, in order");

constexpr bool BuiltInTextsFit() {
  for (const BuiltInText& t : kBuiltInTexts) {
    int n = 0;
    while (t.text[n] != u'\0') ++n;
    // The length must stay below kUiStringUnits to leave a unit for the terminator.
    if (n == 0 || n >= kUiStringUnits) return false;
  }
  return true;
}
static_assert(BuiltInTextsFit(), "a built-in text is empty or does not fit its slot");

std::mutex g_windowMutex;
HWND g_mainWindow = nullptr;

}  // namespace

// Slots without a built-in text are not touched and keep what they hold.
void LoadDefaultStrings() {
  for (const BuiltInText& t : kBuiltInTexts) {
    platform::CopyU16(u_strings[t.slot], sizeof(u_strings[t.slot]), t.text);
  }
}

// Works in place, as the result is never longer than the input. Removing quotes from "a""b" leaves
// a"b: the outer quotes go and the doubled one leaves one.
void RemoveCharW(char16_t* text, char16_t ch) {
  if (text == nullptr || ch == u'\0') return;
  size_t out = 0;
  for (size_t in = 0; text[in] != u'\0'; ++in) {
    if (text[in] == ch) {
      // The character after a removed one is kept without being examined.
      ++in;
      // A removed character at the very end has no successor; going on would step past the
      // terminator.
      if (text[in] == u'\0') break;
    }
    text[out++] = text[in];
  }
  text[out] = u'\0';
}

void SetUiStringsMainWindow(HWND mainWindow) {
  std::lock_guard lock(g_windowMutex);
  g_mainWindow = mainWindow;
}

HWND UiStringsMainWindow() {
  std::lock_guard lock(g_windowMutex);
  return g_mainWindow;
}
