/*
 * Hands out one table, null-filled on first call, shared by reference.
 */
#include "station/controllers/ui/status_window_activations.h"

StatusWindowActivations& StatusActivations() {
  static StatusWindowActivations calls{};
  return calls;
}
