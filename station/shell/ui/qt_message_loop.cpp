#include "station/shell/ui/qt_message_loop.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <optional>

#include "platform/messages.h"

namespace shell {
namespace {

// The level of QThread::loopLevel() inside the running main loop; 0 while none runs.
int g_mainLoopLevel = 0;

class QtMessageLoop {
 public:
  QtMessageLoop() {
    platform::SetUiThread();
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &context_, [this] { Pump(); });
    platform::SetMessageWakeHook([this] { Schedule(); });
  }
  ~QtMessageLoop() { platform::SetMessageWakeHook(nullptr); }

  int Run() {
    Schedule();
    const int outerLevel = g_mainLoopLevel;
    g_mainLoopLevel = QThread::currentThread()->loopLevel() + 1;
    const int qtCode = QCoreApplication::exec();
    g_mainLoopLevel = outerLevel;
    return quitCode_.value_or(qtCode);
  }

 private:
  // Any thread: asks the Qt thread for one pump; requests made before it runs
  // are served by the same pump.
  void Schedule() {
    if (scheduled_.exchange(true)) return;
    QMetaObject::invokeMethod(
        &context_,
        [this] {
          scheduled_.store(false);
          Pump();
        },
        Qt::QueuedConnection);
  }

  // Qt thread: handles the posted messages and due timers, then sets the
  // wake-up for the next timer. The wake-up is also set before, so that the
  // station's timers keep running in a modal loop that a message opens.
  void Pump() {
    if (quitCode_) return;
    ArmWakeUp();
    if (!platform::PumpMessages()) {
      quitCode_ = platform::TakeQuitCode().value_or(0);
      timer_.stop();
      QCoreApplication::exit(*quitCode_);
      return;
    }
    ArmWakeUp();
  }

  void ArmWakeUp() {
    if (const std::optional<uint32_t> next = platform::MillisUntilNextTimer()) {
      timer_.start(static_cast<int>(std::min<uint32_t>(*next, 0x7FFFFFFF)));
    } else {
      timer_.stop();
    }
  }

  QObject context_;
  QTimer timer_;
  std::atomic<bool> scheduled_{false};
  std::optional<int> quitCode_;
};

QtMessageLoop* g_loop = nullptr;

}  // namespace

void InstallQtMessageLoop() {
  if (g_loop == nullptr) g_loop = new QtMessageLoop();
}

void RemoveQtMessageLoop() {
  delete g_loop;
  g_loop = nullptr;
}

int RunQtMessageLoop() {
  InstallQtMessageLoop();
  return g_loop->Run();
}

bool InNestedEventLoop() { return QThread::currentThread()->loopLevel() > g_mainLoopLevel; }

}  // namespace shell
