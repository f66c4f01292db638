// The program's side of the page workers: starting them (posix_spawn, never a fork of the
// program, never a shell), talking to them through a socket and a pipe each, and ending them.
// A worker is known by a pidfd, so no signal ever reaches a process that reused its pid and
// every worker is reaped, even one that dies while it is idle.
#pragma once

#include <signal.h>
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

  // Starts a worker, ready for an Open; false (with errno) when it cannot be started.
  bool Start();
  bool Running() const { return FPidfd >= 0; }
  // Gives the worker the document read through `documentFd` (opened with `password`) and
  // `spec`: the requests after it are for them.
  bool Open(int documentFd, const std::string& password, const FormatSpec& spec);
  // Lets the worker drop its document; it then waits for the next Open.
  bool Close();
  bool Send(const Request& request);
  // Reads what the worker has written; false when it has ended (or its pipe broke).
  bool Receive();
  enum class Got { Nothing, Reply, Broken };
  // The next complete reply (its data in `data`), if one has arrived; Broken when the worker
  // has said something no worker of this build says (a wrong greeting, a reply too long).
  Got Next(Reply& reply, std::string& data);
  int ReplyFd() const { return FReply; }
  int Pidfd() const { return FPidfd; }
  // Ends the worker at once and reaps it.
  void Kill();
  // True when the worker has ended by itself (it is then reaped).
  bool Ended();
  // How the last worker ended, for people ("killed by signal 11 (Segmentation fault)").
  const std::string& HowItEnded() const { return FEnded; }
  // Takes over `other`'s worker (this one holds none); `other` is left empty.
  void TakeOver(WorkerProcess& other);
  // Lets go of a worker this process did not start (a copy of the pool inherited through
  // fork): its descriptors are closed, the process itself is left alone.
  void Forget();

  // Since when the request in hand has been worked on.
  std::chrono::steady_clock::time_point since;
  // The document it was opened on in this call.
  bool opened = false;

 private:
  bool Write(const void* data, std::size_t size, int passFd = -1);
  void Reaped(const siginfo_t& info);

  int FPidfd = -1;
  int FRequest = -1, FReply = -1;
  bool FGreeted = false;
  std::string FInput;
  std::size_t FRead = 0;  // consumed bytes of FInput
  std::string FEnded;
};

// The calling thread's idle workers, kept between its calls so that a short document costs no
// process start; they end with the thread, and one that dies while idle is reaped at once.
// Moves an idle worker into `worker` (which holds none); false when there is none.
bool TakeIdleWorker(WorkerProcess& worker);
// Ends the calling thread's idle workers.
void DropIdleWorkers();
// Keeps `worker`'s worker (closed) for the thread's next calls, at most `count` of them;
// a worker beyond that, or one that cannot be closed, is ended.
void KeepIdleWorker(WorkerProcess& worker, std::size_t count);

// The worker program beside the engine library, found when the library is loaded; "" when it
// cannot be found.
const std::string& WorkerProgram();
// The environment a worker starts with (WorkerEnvironment.cpp): nothing of the program's, but
// what the build's sanitizer runtimes read.
std::vector<std::string> WorkerEnvironment();

}  // namespace rastmond
