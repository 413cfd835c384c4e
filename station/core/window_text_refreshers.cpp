#include "station/core/window_text_refreshers.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<WindowTextRefresher>& Refreshers() {  // UI thread
  static std::vector<WindowTextRefresher> refreshers;
  return refreshers;
}

}  // namespace

void AddWindowTextRefresher(WindowTextRefresher refresher) {
  if (refresher == nullptr) return;
  std::vector<WindowTextRefresher>& all = Refreshers();
  if (std::find(all.begin(), all.end(), refresher) == all.end()) all.push_back(refresher);
}

void ClearWindowTextRefreshers() { Refreshers().clear(); }

size_t WindowTextRefresherCount() { return Refreshers().size(); }

void RunWindowTextRefreshers() {
  // A refresher may open or close windows but never edits the table; a copy
  // keeps the walk safe all the same.
  const std::vector<WindowTextRefresher> all = Refreshers();
  for (WindowTextRefresher refresher : all) refresher();
}
