#include "station/api/rest_client_stand_in.h"

#include <string>

#include "station/link/stand_in_journal.h"

// Stand-in: the REST client replaces this.
void NotifyRestClient(const PushEvent* event) {
  RecordStandInCall("NotifyRestClient(type " + std::to_string(event->type) +
                    (event->number != 0 ? ", number " + std::to_string(event->number) : std::string()) + ")");
}
