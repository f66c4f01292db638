/*
 * A SIGINT or SIGTERM handler records the first signal and raises a stop flag; the rest of the run
 * reads both through StopRequested and StopSignal.
 */
#include "Stop.h"

#include <csignal>

namespace ostrel {

namespace {

std::atomic<bool> stop{false};
std::atomic<int> stopSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "set from a signal handler");

void OnSignal(int signal) {
  int none = 0;
  // Only the first signal is kept: a later one finds a nonzero value and leaves it.
  stopSignal.compare_exchange_strong(none, signal);
  stop = true;
}

}  // namespace

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a waiting call returns and sees the flag
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

const std::atomic<bool>& StopRequested() {
  return stop;
}

int StopSignal() {
  return stopSignal.load();
}

}  // namespace ostrel
