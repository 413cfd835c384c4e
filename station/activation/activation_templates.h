// Activation templates: the one routine through which a stored template of
// templates.dat is run, by name or by number.
#pragma once

#include <cstdint>

// Runs a template: by its name (trimmed, exact, case-sensitive) when name is
// not null, else by its record index from 0. flags go to ActivateRecord
// unchanged (2: run even in Demo Mode). 1 when a template was found and
// handed on, 0 when none was found or the file could not be opened.
uint32_t ActivateTemplate(const char16_t* name, uint32_t index, uint32_t flags);
