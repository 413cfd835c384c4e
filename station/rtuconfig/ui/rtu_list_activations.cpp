/*
 * Keeps the one table of activation calls, null until filled.
 */
#include "station/rtuconfig/ui/rtu_list_activations.h"

RtuListActivations& RtuListActivationCalls() {
  static RtuListActivations calls{};
  return calls;
}
