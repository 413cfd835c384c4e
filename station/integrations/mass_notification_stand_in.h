// The mass-notification message ring, as the main window's timer 6 runs it.
#pragma once

#include "platform/messages.h"

// The mass-notification client library, loaded by its session dialog; null
// while not loaded. The shutdown frees it when loaded.
extern HMODULE MassNotificationLibrary;

// Stand-in: the mass-notification queue replaces this. Timer 6 (1 s at start).
void MassNotificationTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
// Stand-in: the mass-notification queue replaces this. Sends the next queued
// message at once.
void SendNextMassNotification();
// Stand-in: the mass-notification session replaces this. Gives an open session
// window the focus (1), else fetches the server's users and groups through the
// session window and returns its result.
int32_t FetchMassNotificationRecipients();
