// The firmware update's way to the IP server links 0 and 1 (FirmwareLinkCalls,
// station/rtuconfig/firmware_update.h): their states and windows, the 'F'
// destinations and the 'F' send. The shell installs it at start-up. UI thread.
#pragma once

struct FirmwareLinkCalls;

const FirmwareLinkCalls* IpFirmwareLinkCalls();
void RegisterFirmwareLinks();
