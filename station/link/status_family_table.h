// The decoders of the siren controller and IP speaker unit families as the
// receive tick reaches them. The link includes no header of those families:
// station/controllers and station/speakers fill this table at start-up
// (RegisterControllerFamilies, RegisterSpeakerFamilies, which the shell's
// start-up and the families' tests call). The table starts empty: a reply
// whose entry is not registered is dropped (no record changes, no waiting
// queue entry completes) and the missing entry is logged to the error log
// once.
#pragma once

#include <cstdint>

#include "platform/win_types.h"
#include "station/link/link_frame.h"

struct RtuRecord;

struct StatusFamilyDecoders {
  // Status reply (kind 13 or 14) of every unit type without a family decoder of its own.
  void (*sirenStatusReply)(HWND window, DecodedLinkFrame* frame, uint32_t unit, uint8_t infoLength,
                           RtuRecord* rec) = nullptr;
  // Status reply of a "DIV-800" satellite terminal; info starts with the kind byte.
  void (*satelliteTerminalStatus)(const uint8_t* info, int32_t infoLength, uint32_t unit,
                                  RtuRecord* rec) = nullptr;
  // Clock reply (kind 11, or an empty field passed as kind 11 with length 1) of a base unit.
  void (*baseClock)(DecodedLinkFrame* frame, uint32_t unit, uint8_t infoLength, RtuRecord* rec) = nullptr;
  // Satellite terminal identify (kind 22) and read-configuration (kind 23) replies.
  void (*satelliteTerminalIdentify)(DecodedLinkFrame* frame, int32_t infoLength) = nullptr;
  void (*satelliteTerminalConfig)(DecodedLinkFrame* frame, int32_t infoLength) = nullptr;
  // A voice siren's configuration upload: one block of the run-length coded
  // upload (kind 32) and the upload in one frame (kind 19); rec is the
  // caller's working copy of the replying RTU's record.
  void (*configBlock)(DecodedLinkFrame* frame, int32_t infoLength, RtuRecord* rec) = nullptr;
  void (*configBlockQuiet)(DecodedLinkFrame* frame, int32_t infoLength, RtuRecord* rec) = nullptr;
  // Parameter report (kind 18) to the read-parameters command, whatever the unit type.
  void (*parameterReport)(DecodedLinkFrame* frame, int32_t infoLength) = nullptr;
  // Controller configuration reply to the read-configuration request: kind 20
  // (compressed 0) or kind 33 (compressed 1, run-length coded).
  void (*controllerConfig)(DecodedLinkFrame* frame, int32_t infoLength, uint8_t compressed) = nullptr;
  // The IP speaker unit families (station/speakers): the status reply (kind
  // 13 or 14) of an "Orvalent-NX" / "Orvalent-PA", an "Orvalent-NX400" /
  // "Orvalent-NX35" / "LN300" and an "Orvalent-NXBRU" unit, and a block of an
  // Orvalent unit's configuration read-back (kind 16). window is the receive
  // timer's window; rec the caller's working copy of the replying RTU's record.
  void (*orvalentStatus)(HWND window, DecodedLinkFrame* frame, uint32_t unit, uint8_t baseReport, uint8_t relayCount,
                         int32_t infoLength, RtuRecord* rec) = nullptr;
  void (*nx400Status)(HWND window, DecodedLinkFrame* frame, uint32_t unit, uint8_t baseReport, uint8_t relayCount,
                      uint8_t infoLength, RtuRecord* rec) = nullptr;
  void (*nxbruStatus)(HWND window, DecodedLinkFrame* frame, uint32_t unit, uint8_t baseReport, uint8_t relayCount,
                      uint8_t infoLength, RtuRecord* rec) = nullptr;
  void (*orvalentConfig)(DecodedLinkFrame* frame, int32_t infoLength, uint32_t unit) = nullptr;
};

// The table in use: every entry callable, the registered decoder or the
// logging drop of an entry not registered.
const StatusFamilyDecoders& FamilyDecoders();
// Takes the non-null entries of decoders. UI thread, before the link runs.
void RegisterStatusFamilyDecoders(const StatusFamilyDecoders& decoders);
// Every entry back to not registered, each logged once again (tests).
void ResetStatusFamilyDecoders();
