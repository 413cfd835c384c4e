/*
 * Keeps one shared call table, null until someone fills it.
 */
#include "station/rtuconfig/ui/site_map_calls.h"

SiteMapCalls& SiteMapWindowCalls() {
  static SiteMapCalls calls{};
  return calls;
}
