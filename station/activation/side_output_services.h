// What the activation routine and its companions ask of subsystems above
// it: the LED signs and relays of the integrations, the audio and voice
// services, the remote API's publishers and the station networking (the
// users' records and password check come from station/core/users.h). Each is
// reached through the table or opener its owner fills at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"
#include "station/activation/activation_record.h"
#include "station/activation/public_address_opener.h"
#include "station/audio/radio_audio.h"
#include "station/audio/text_to_speech.h"
#include "station/audio/tone_transmission.h"  // IsAudioTransmitting, StartToneThread
#include "station/core/link_command.h"
#include "station/core/users.h"
#include "station/link/link_frame.h"
#include "station/link/status_windows.h"

// ---- Integrations: LED signs -----------------------------------------------


// ---- Audio and voice --------------------------------------------------------------

// DiscardPendingAudio and SendWaveFile: station/audio/radio_audio.h;
// SpeakTextToWave: station/audio/text_to_speech.h; OpenPublicAddressDialog:
// station/activation/public_address_opener.h.

// ---- Remote API -----------------------------------------------------------------------

// The remote API's publishers, reached through the table it fills at start-up
// (station/core/api_publisher_table.h); without it nothing is published and
// the gap is logged once. The template or hot-key start and the activation
// (push events 4/1 and 16); the code names of System Setup (200 flags, the
// first 50 sent, event 9).
void PublishTemplateActivation(const ActivationRecord& record);
void PublishActivation(const ActivationRecord& record);
void PublishCodeNames(const uint8_t changed[200]);
// Push event 7 for a hot-key change (kind 1 added, 2 changed, 3 deleted).
void PublishHotkeyChange(const ActivationRecord& record, uint32_t kind);
// Push event 11 for a template change (number or -1; kind 1 added, 2 changed,
// 3 deleted, 4 all deleted; the record's name, empty without a record).
void PublishTemplateChange(int32_t number, uint32_t kind, const ActivationRecord* record);

// ---- Station networking ---------------------------------------------------------------

// SendHotkeyToPeer (station/activation/hotkey_forwarding.h) hands the whole
// record to the voice repeater station.

// The text-to-speech input dialog (365): RunTtsTextDialog, station/audio/ui/voice_dialogs.h.
