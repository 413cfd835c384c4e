#include <algorithm>
#include <string>

#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/activation/ui/template_editor.h"
#include "station/core/text_helpers.h"
#include "station/core/ui_strings.h"
#include "station/link/stand_in_journal.h"

// Stand-in: the activation editor replaces this: asks only for the Key Name
// (the title and the trimmed name as the editor gives them) and stores it.
int32_t TemplateEditorDialogProc(HWND owner, ActivationRecord* record) {
  if (record == nullptr) return 0;
  const bool isTemplate = platform::FieldText(record->marker, sizeof record->marker) == kTemplateMarker;
  const std::u16string title = platform::FormatW(u"%s %s", u_strings[243], u_strings[isTemplate ? 919 : 15]);
  RecordStandInCall("TemplateEditorDialogProc(" + platform::U16ToUtf8(ActivationName(*record)) + ")");
  std::u16string name;
  if (!platform::PromptText(owner, u_strings[85], title, false, name)) return 0;
  name.resize(std::min<size_t>(name.size(), 1023));
  std::u16string buffer = name;
  buffer.push_back(u'\0');
  SetActivationName(*record, TrimW(buffer.data()));
  record->recordSize = kActivationRecordSize;
  return 1;
}
