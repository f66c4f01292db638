// The program's side of the page workers: starting them (posix_spawn, never a fork of the
// program, never a shell), talking to them through two pipes each, and ending them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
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

  // Starts a worker, ready for an Open; false when it cannot be started.
  bool Start();
  bool Running() const { return FPid > 0; }
  // Gives the worker `document` (opened with `password`) and `spec`: the requests after it
  // are for them.
  bool Open(const std::string& document, const std::string& password, const FormatSpec& spec);
  // Lets the worker drop its document; it then waits for the next Open.
  bool Close();
  bool Send(const Request& request);
  // Reads what the worker has written; false when it has ended (or its pipe broke).
  bool Receive();
  // The next complete reply (its data in `data`), if one has arrived.
  bool Next(Reply& reply, std::string& data);
  int ReplyFd() const { return FReply; }
  // Ends the worker at once and reaps it.
  void Kill();
  // True when the worker has ended by itself (it is then reaped).
  bool Ended();
  // Takes over `other`'s worker (this one holds none); `other` is left empty.
  void TakeOver(WorkerProcess& other);
  // Lets go of a worker this process did not start (a copy of the pool inherited through
  // fork): its pipes are closed, the process itself is left alone.
  void Forget();

  // Since when the request in hand has been worked on.
  std::chrono::steady_clock::time_point since;
  // The document it was opened on in this call.
  bool opened = false;

 private:
  bool Write(const void* data, std::size_t size);

  pid_t FPid = -1;
  int FRequest = -1, FReply = -1;
  std::string FInput;
  std::size_t FRead = 0;  // consumed bytes of FInput
};

// The calling thread's idle workers, kept between its calls so that a short document costs no
// process start; they end with the thread.
// Moves an idle worker into `worker` (which holds none); false when there is none.
bool TakeIdleWorker(WorkerProcess& worker);
// Keeps `worker`'s worker (closed) for the thread's next calls, at most `count` of them;
// a worker beyond that, or one that cannot be closed, is ended.
void KeepIdleWorker(WorkerProcess& worker, std::size_t count);

// The worker program beside the engine library; "" when it cannot be found.
std::string WorkerProgram();

}  // namespace rastmond
