#include "Workers.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

extern char** environ;

namespace rastmond {

namespace {

// A descriptor above the three standard ones and the two the worker's pipes take, so that
// moving the pipes into place never lands on one of them.
int Lifted(int fd) {
  if (fd < 0) return -1;
  const int lifted = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  return lifted;
}

}  // namespace

bool WorkerProcess::Start() {
  Kill();
  static const std::string program = WorkerProgram();
  if (program.empty()) return false;
  int request[2], reply[2];
  if (pipe2(request, O_CLOEXEC) != 0) return false;
  if (pipe2(reply, O_CLOEXEC) != 0) {
    close(request[0]);
    close(request[1]);
    return false;
  }
  const int requestRead = Lifted(request[0]), replyWrite = Lifted(reply[1]);
  FRequest = request[1];
  FReply = reply[0];
  std::vector<std::string> args = {program, std::to_string(getpid())};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, requestRead, kRequestFd);
  posix_spawn_file_actions_adddup2(&actions, replyWrite, kReplyFd);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, kReplyFd + 1);
  // The worker's signals start from their defaults, whatever the program has set.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(requestRead);
  close(replyWrite);
  if (error != 0 || requestRead < 0 || replyWrite < 0) {
    if (error == 0) FPid = pid;
    Kill();
    return false;
  }
  FPid = pid;
  return true;
}

bool WorkerProcess::Open(const std::string& document, const std::string& password,
                         const FormatSpec& spec) {
  if (document.empty() || document.size() > static_cast<std::size_t>(kMaxPathBytes) ||
      password.size() > static_cast<std::size_t>(kMaxPathBytes))
    return false;
  Request open;
  open.kind = Request::Open;
  open.page = static_cast<int32_t>(document.size());
  open.firstBand = static_cast<int32_t>(password.size());
  std::string message(reinterpret_cast<const char*>(&open), sizeof open);
  message.append(reinterpret_cast<const char*>(&spec), sizeof spec);
  message += document;
  message += password;
  opened = Write(message.data(), message.size());
  return opened;
}

bool WorkerProcess::Close() {
  Request close;
  close.kind = Request::Close;
  opened = false;
  return Send(close);
}

bool WorkerProcess::Send(const Request& request) {
  return Write(&request, sizeof request);
}

bool WorkerProcess::Write(const void* data, std::size_t size) {
  // A worker that has ended breaks the pipe; the SIGPIPE that would end the program is held
  // back for this thread and taken away again.
  sigset_t pipeSignal, previous, pending;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  const char* at = static_cast<const char*>(data);
  std::size_t left = size;
  bool ok = FRequest >= 0;
  while (ok && left > 0) {
    const ssize_t n = write(FRequest, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  if (!ok && !wasPending) {
    const timespec now{0, 0};
    sigtimedwait(&pipeSignal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return ok;
}

bool WorkerProcess::Receive() {
  if (FRead > 0 && FRead == FInput.size()) {
    FInput.clear();
    FRead = 0;
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(FReply, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    FInput.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
}

bool WorkerProcess::Next(Reply& reply, std::string& data) {
  if (FInput.size() - FRead < sizeof reply) return false;
  std::memcpy(&reply, FInput.data() + FRead, sizeof reply);
  if (FInput.size() - FRead - sizeof reply < reply.length) return false;
  data.assign(FInput, FRead + sizeof reply, reply.length);
  FRead += sizeof reply + reply.length;
  if (FRead > (1u << 20)) {  // keep the buffer from growing with what was read
    FInput.erase(0, FRead);
    FRead = 0;
  }
  return true;
}

void WorkerProcess::Kill() {
  if (FPid > 0) {
    kill(FPid, SIGKILL);
    while (waitpid(FPid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  Forget();
}

void WorkerProcess::Forget() {
  FPid = -1;
  if (FRequest >= 0) close(FRequest);
  if (FReply >= 0) close(FReply);
  FRequest = FReply = -1;
  FInput.clear();
  FRead = 0;
  opened = false;
}

bool WorkerProcess::Ended() {
  if (FPid <= 0) return true;
  pid_t reaped;
  while ((reaped = waitpid(FPid, nullptr, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (reaped == 0) return false;
  FPid = -1;  // reaped (or not ours to wait for)
  Forget();
  return true;
}

void WorkerProcess::TakeOver(WorkerProcess& other) {
  Kill();
  std::swap(FPid, other.FPid);
  std::swap(FRequest, other.FRequest);
  std::swap(FReply, other.FReply);
  std::swap(FInput, other.FInput);
  std::swap(FRead, other.FRead);
  std::swap(opened, other.opened);
}

namespace {

// Idle workers of one thread. A child made by fork inherits the copy of the thread that
// forked, with workers that are not its own: those are let go, never killed.
struct IdleWorkers {
  pid_t owner = getpid();
  std::vector<std::unique_ptr<WorkerProcess>> workers;
  bool Ours() {
    if (owner == getpid()) return true;
    for (auto& w : workers) w->Forget();
    workers.clear();
    owner = getpid();
    return false;
  }
  ~IdleWorkers() {
    if (owner != getpid())
      for (auto& w : workers) w->Forget();
  }
};
thread_local IdleWorkers tIdle;

}  // namespace

bool TakeIdleWorker(WorkerProcess& worker) {
  if (!tIdle.Ours()) return false;
  while (!tIdle.workers.empty()) {
    std::unique_ptr<WorkerProcess> idle = std::move(tIdle.workers.back());
    tIdle.workers.pop_back();
    if (idle->Ended()) continue;
    worker.TakeOver(*idle);
    return true;
  }
  return false;
}

void KeepIdleWorker(WorkerProcess& worker, std::size_t count) {
  if (!worker.Running()) return;
  if (!tIdle.Ours() || tIdle.workers.size() >= count || !worker.Close()) return worker.Kill();
  auto kept = std::make_unique<WorkerProcess>();
  kept->TakeOver(worker);
  tIdle.workers.push_back(std::move(kept));
}

}  // namespace rastmond
