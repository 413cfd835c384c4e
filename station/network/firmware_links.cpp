/*
 * Gives the firmware update code access to the IP links through a table of function pointers.
 * RegisterFirmwareLinks installs the table, and IpFirmwareLinkCalls returns the same one.
 */
#include "station/network/firmware_links.h"

#include <cstring>

#include "station/network/ip_link.h"
#include "station/rtuconfig/firmware_update.h"

namespace {

// Only links 0 and 1 exist; any other index gives state 0 here and a null window below.
int32_t LinkStateOf(uint32_t link) { return link < 2 ? IpLinkState[link].load() : 0; }

HWND LinkWindowOf(uint32_t link) { return link < 2 ? IpLinks[link].window : nullptr; }

// The list holds at most 255 numbers and its ending 0.
void SetDestinations(const uint16_t* numbers, uint32_t count) {
  std::memset(IpFileDestinations, 0, sizeof IpFileDestinations);
  for (uint32_t i = 0; i < count && i + 1 < kIpFileDestinations; ++i) IpFileDestinations[i] = numbers[i];
}

void SendFile(HWND window, const uint8_t* payload, uint32_t length) {
  // SendMessage returns only after the window has handled the message, so the payload must stay
  // valid until then.
  SendMessage(window, kIpLinkSendFile, reinterpret_cast<WPARAM>(payload), static_cast<LPARAM>(length));
}

const FirmwareLinkCalls kCalls{
    .linkState = &LinkStateOf,
    .linkWindow = &LinkWindowOf,
    .setFileDestinations = &SetDestinations,
    .sendFile = &SendFile,
};

}  // namespace

const FirmwareLinkCalls* IpFirmwareLinkCalls() { return &kCalls; }

void RegisterFirmwareLinks() { SetFirmwareLinkCalls(&kCalls); }
