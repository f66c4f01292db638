/*
 * Runs Execute on a std::thread and carries calls from the worker to the GUI thread through a
 * queue guarded by FMutex. Synchronize queues a Pending record, wakes FChanged and posts
 * RunPending to the GUI-thread anchor, so either the event loop or WaitFor runs the call,
 * whichever comes first. FChanged signals three things: a call queued, a call run, or the worker
 * finished.
 */
#include "TThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QtGlobal>

struct TThread::Pending {
  std::function<void()> call;
  bool done = false;
  std::exception_ptr error;
};

TThread::TThread() : FGuiAnchor(std::make_unique<QObject>()) {}

TThread::~TThread() {
  if (!FStarted) return;
  // Waiting here would be too late: Execute may be using the derived object, which is gone.
  if (!FFinished)
    qFatal(
        "TThread destroyed while its worker still runs: the derived class's destructor must "
        "call WaitFor()");
  FThread.join();  // after Execute the thread only signals FChanged; this is immediate
}

void TThread::Start() {
  if (FStarted) return;
  FStarted = true;
  FThread = std::thread([this] {
    try {
      Execute();
    } catch (...) {
      // A worker reports its own failures; nothing may escape the thread.
    }
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FFinished = true;
    }
    FChanged.notify_all();
  });
}

void TThread::WaitFor() {
  if (!FStarted) return;
  std::unique_lock<std::mutex> lock(FMutex);
  while (!FFinished) {
    // Queued calls are run here because the event loop is not running while WaitFor blocks;
    // without this, a worker in Synchronize and this wait would block each other.
    if (!FQueue.empty()) {
      lock.unlock();
      RunPending();
      lock.lock();
      continue;
    }
    FChanged.wait(lock, [&] { return FFinished || !FQueue.empty(); });
  }
  lock.unlock();
  RunPending();  // nothing may stay queued
}

void TThread::Synchronize(const std::function<void()>& call) {
  // On the GUI thread the call runs at once: queuing it and then waiting would block the only
  // thread able to run it.
  if (QThread::currentThread() == FGuiAnchor->thread()) {
    call();
    return;
  }
  auto pending = std::make_shared<Pending>();
  pending->call = call;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FQueue.push_back(pending);
  }
  FChanged.notify_all();
  QMetaObject::invokeMethod(
      FGuiAnchor.get(), [this] { RunPending(); }, Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(FMutex);
  FChanged.wait(lock, [&] { return pending->done; });
  if (pending->error) std::rethrow_exception(pending->error);
}

void TThread::RunPending() {
  for (;;) {
    std::shared_ptr<Pending> next;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      if (FQueue.empty()) return;
      next = FQueue.front();
      FQueue.pop_front();
    }
    try {
      next->call();
    } catch (...) {
      // The exception is stored for Synchronize to rethrow on the worker, so one failing call does
      // not stop the rest of the queue.
      next->error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(FMutex);
      next->done = true;
    }
    FChanged.notify_all();
  }
}
