// The program's side of the page workers: starting them (posix_spawn, never a fork of the
// program, never a shell), talking to them through two pipes each, and ending them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "Worker.h"

namespace rastmond {

class WorkerProcess {
 public:
  WorkerProcess() = default;
  ~WorkerProcess() { Kill(); }
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  // Starts a worker on `document`; false when it cannot be started.
  bool Start(const std::string& document, const FormatSpec& spec);
  bool Running() const { return FPid > 0; }
  bool Send(const Request& request);
  // Reads what the worker has written; false when it has ended (or its pipe broke).
  bool Receive();
  // The next complete reply (its data in `data`), if one has arrived.
  bool Next(Reply& reply, std::string& data);
  int ReplyFd() const { return FReply; }
  // Ends the worker at once and reaps it.
  void Kill();

  // Since when the request in hand has been worked on.
  std::chrono::steady_clock::time_point since;

 private:
  pid_t FPid = -1;
  int FRequest = -1, FReply = -1;
  std::string FInput;
  std::size_t FRead = 0;  // consumed bytes of FInput
};

// The worker program beside the engine library; "" when it cannot be found.
std::string WorkerProgram();

}  // namespace rastmond
