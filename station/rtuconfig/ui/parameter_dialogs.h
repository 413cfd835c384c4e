// The parameter dialogs of the function-table windows: the digital voice
// number (7000), the power level (122) and the number entry (6000). Each asks
// through the station's text prompt until its own dialog exists; the amplifier
// zone (8000) and Send Message to RTU (244) are stand-ins too. UI thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win_types.h"

// Stand-in: the digital voice number dialog (7000) replaces this. 1 with the
// chosen message number (1..highest) as text in number, 0 when cancelled.
int32_t VoiceNumberDialogProc(HWND owner, uint32_t highest, std::u16string* number);
// Stand-in: the power level dialog (122) replaces this. form 0 the power
// attenuation (0..20 dB), 1 the ambient attenuation threshold (0, or 50..80
// dB); the level in dB, or -1 when cancelled.
int32_t PowerLevelDialogProc(HWND owner, int32_t form);
// Stand-in: the number entry dialog (6000) replaces this. form 0 a delay in
// seconds (0..500), 1 a repeat count (0..255); 1 with the text entered in
// text, 0 when cancelled.
int32_t NumberEntryDialogProc(HWND owner, int32_t form, std::u16string* text);
// Stand-in: the amplifier zone dialog (8000) replaces this. 1 with the zone
// text in zone, 0 when closed.
int32_t AmpZoneDialogProc(HWND owner, std::u16string* zone);
// Stand-in: the Send Message to RTU dialog (244) replaces this. Runs it
// modally for the RTU at SelectedRtu.
void ShowSendMessageDialog(HWND owner);
