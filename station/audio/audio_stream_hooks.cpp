/*
 * Publishes the hook table by address in an atomic pointer, so the table must outlive its users.
 */
#include "station/audio/audio_stream_hooks.h"

namespace {
std::atomic<const AudioStreamHooks*> g_hooks{nullptr};
}  // namespace

std::atomic<HWND> AudioProgressWindow{nullptr};
std::atomic<bool> IntercomDevicesOpen{false};

void SetAudioStreamHooks(const AudioStreamHooks* hooks) { g_hooks = hooks; }
const AudioStreamHooks* AudioStreamHooksInUse() { return g_hooks.load(); }
