// Cost of handing one message to the UI thread's window procedure.
#include <benchmark/benchmark.h>

#include "platform/messages.h"

namespace {

void BM_PostAndDispatch(benchmark::State& state) {
  platform::SetUiThread();
  int64_t handled = 0;
  HWND hwnd = platform::CreateWindowHandle([&](HWND, UINT, WPARAM w, LPARAM) -> LRESULT {
    handled += static_cast<int64_t>(w);
    return 0;
  });
  for (auto _ : state) {
    PostMessage(hwnd, WM_USER + 1, 1, 0);
    platform::PumpMessages();
  }
  benchmark::DoNotOptimize(handled);
  platform::DestroyWindowHandle(hwnd);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostAndDispatch);

}  // namespace
