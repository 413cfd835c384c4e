// Activation templates: the one routine through which a stored template of
// templates.dat is run, by name or by number, and the edits of the
// "Activation Templates" dialog without its window (station/activation/ui/
// templates_dialog.h). Templates are appended at the end and deleted only
// from the end, so that a template's number never shifts. UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "station/activation/activation_record.h"

// Runs a template: by its name (trimmed, exact, case-sensitive) when name is
// not null, else by its record index from 0. flags go to ActivateRecord
// unchanged (2: run even in Demo Mode). 1 when a template was found and
// handed on, 0 when none was found or the file could not be opened. A name
// or index that matches nothing is noted in the error log.
uint32_t ActivateTemplate(const char16_t* name, uint32_t index, uint32_t flags);

// The lines of a template list: kind 1 (a combo box) an empty first line and
// each trimmed name; other kinds "%d %s" with the number and the name. False
// when templates.dat could not be opened (logged; lines empty).
bool TemplateListLines(int32_t kind, std::vector<std::u16string>& lines);

// The name checks of a save: the trimmed name must not be empty and no other
// template's trimmed name may equal it (ownIndex: the template being edited,
// -1 for a new one).
enum class TemplateNameCheck : uint8_t { kOk, kBlank, kDuplicate };
TemplateNameCheck CheckTemplateName(const ActivationRecord& rec, int32_t ownIndex);

// The dialog's edits. Each tells the operator what went wrong (blank or
// duplicate name, a file that cannot be opened or written) and returns true
// only when templates.dat was changed; only then is the change published and
// the changed flag to be set. A failed write publishes nothing.
//
// The editor's record as a new template n (= count + 1): Add and Clone.
bool StoreNewTemplate(HWND owner, const ActivationRecord& rec);
// The editor's record over template index; an unchanged record writes nothing
// (false). before is the record as it was read.
bool StoreEditedTemplate(HWND owner, uint32_t index, const ActivationRecord& before, const ActivationRecord& rec);
// Cuts the last template (index must be the last one: numbers never shift).
bool DeleteLastTemplate(HWND owner, uint32_t index);
// Cuts templates.dat to 0 bytes.
bool DeleteAllTemplates(HWND owner);
// When the dialog closes after a change: a server station marks templates.dat
// changed for its clients; a client station sends the file to its server.
void NoteTemplatesChanged();

// A new template's record: zeroed, named "%s %d" (UI text 919, n), number n,
// the template marker.
void StartNewTemplate(ActivationRecord& rec, uint32_t n);
