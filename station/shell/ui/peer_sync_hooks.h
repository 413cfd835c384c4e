// The shell's part of a merge of received peer files: the tone after each
// file and the reload of varnett.ini.
#pragma once

// Registers them with the peer synchronisation (start-up), and arms the
// test hook that sends files once link 0 is registered (inert unless set).
void RegisterPeerSyncHooks();
