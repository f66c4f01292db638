#include "Workers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include <pthread.h>

namespace rastmond {

namespace {

// A descriptor above the three standard ones and the two the worker's channels take, so that
// moving the channels into place never lands on one of them.
int Lifted(int fd) {
  if (fd < 0) return -1;
  const int lifted = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  return lifted;
}

class Reaper;
Reaper& TheReaper();

// Idle workers' pidfds, watched by one thread that reaps a worker the moment it dies (killed
// by the OOM killer, say) rather than leaving a zombie until its thread calls again. The
// thread runs only while there are idle workers. Each entry is the watcher's own copy of a
// pidfd, closed only by the watcher.
class Reaper {
 public:
  Reaper() {
    // A child made by fork has no watcher thread, and the lock may have been held by it.
    pthread_atfork([] { TheReaper().FMutex.lock(); }, [] { TheReaper().FMutex.unlock(); },
                   [] { TheReaper().AfterFork(); });
  }
  ~Reaper() { Stop(); }

  // Watches `pidfd`; the token to stop watching it with, or -1.
  int Watch(int pidfd) {
    const int copy = fcntl(pidfd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return -1;
    std::lock_guard<std::mutex> guard(FMutex);
    if (FWake < 0) FWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int token = ++FTokens;
    FWatched.push_back({token, copy});
    if (!FRunning) {
      Join();  // the last one, which has ended
      try {
        FThread = new std::thread([this] { Run(); });
        FRunning = true;
      } catch (...) {  // no thread to be had (a process limit): the worker goes unwatched
        FWatched.pop_back();
        close(copy);
        return -1;
      }
    } else {
      Wake();
    }
    return token;
  }

  void Unwatch(int token) {
    if (token < 0) return;
    std::lock_guard<std::mutex> guard(FMutex);
    FDropped.push_back(token);
    Wake();
  }

  void Stop() {
    std::unique_lock<std::mutex> lock(FMutex);
    FStopping = true;
    Wake();
    lock.unlock();
    Join();
    lock.lock();
    for (const Watched& w : FWatched) close(w.fd);
    FWatched.clear();
    FDropped.clear();
    FStopping = false;
  }

 private:
  void Join() {
    if (!FThread) return;
    if (FThread->joinable()) FThread->join();
    delete FThread;
    FThread = nullptr;
  }

  void AfterFork() {
    new (&FMutex) std::mutex;
    FThread = nullptr;  // the parent's, not this process's
    FRunning = false;
    for (const Watched& w : FWatched) close(w.fd);
    FWatched.clear();
    FDropped.clear();
    if (FWake >= 0) close(FWake);
    FWake = -1;
  }

  void Wake() {
    if (FWake >= 0) eventfd_write(FWake, 1);
  }

  void Run() {
    std::vector<pollfd> fds;
    std::vector<int> tokens;
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(FMutex);
        for (int token : FDropped) {
          auto it = std::find_if(FWatched.begin(), FWatched.end(),
                                 [token](const Watched& w) { return w.token == token; });
          if (it != FWatched.end()) {
            close(it->fd);
            FWatched.erase(it);
          }
        }
        FDropped.clear();
        if (FWatched.empty() || FStopping) {
          FRunning = false;
          return;
        }
        fds.assign(1, pollfd{FWake, POLLIN, 0});
        tokens.assign(1, 0);
        for (const Watched& w : FWatched) {
          fds.push_back({w.fd, POLLIN, 0});
          tokens.push_back(w.token);
        }
      }
      if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
        std::lock_guard<std::mutex> guard(FMutex);
        FRunning = false;
        return;
      }
      if (fds[0].revents) {
        eventfd_t ignored;
        eventfd_read(FWake, &ignored);
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        // Reaped here; its owner finds it gone (ECHILD) and starts another when needed.
        siginfo_t info{};
        waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fds[i].fd), &info,
               WEXITED | WNOHANG);
        std::lock_guard<std::mutex> guard(FMutex);
        FDropped.push_back(tokens[i]);
      }
    }
  }

  struct Watched {
    int token, fd;
  };
  std::mutex FMutex;
  std::vector<Watched> FWatched;
  std::vector<int> FDropped;  // tokens
  int FTokens = 0;
  std::thread* FThread = nullptr;
  int FWake = -1;
  bool FRunning = false, FStopping = false;
};

Reaper& TheReaper() {
  static Reaper reaper;
  return reaper;
}

}  // namespace

bool WorkerProcess::Start() {
  Kill();
  FEnded.clear();
  const std::string& program = WorkerProgram();
  if (program.empty()) {
    errno = ENOENT;
    return false;
  }
  int request[2], reply[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, request) != 0) return false;
  if (pipe2(reply, O_CLOEXEC) != 0) {
    close(request[0]);
    close(request[1]);
    return false;
  }
  const int requestRead = Lifted(request[1]), replyWrite = Lifted(reply[1]);
  FRequest = request[0];
  FReply = reply[0];
  FGreeted = false;
  shutdown(FRequest, SHUT_RD);  // requests go one way only
  std::vector<std::string> args = {program, std::to_string(getpid())};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = WorkerEnvironment();
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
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
  int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(requestRead);
  close(replyWrite);
  // The pidfd is taken at once: the worker cannot have ended and been reaped by then, since it
  // first waits for its first request.
  if (error == 0) {
    FPidfd = pidfd_open(pid, 0);
    if (FPidfd < 0) {
      error = errno;
      kill(pid, SIGKILL);  // only when pidfds are missing: the pid is still our child's
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  if (error != 0 || requestRead < 0 || replyWrite < 0) {
    Kill();
    errno = error ? error : EMFILE;
    return false;
  }
  return true;
}

bool WorkerProcess::Open(int documentFd, const std::string& password, const FormatSpec& spec) {
  if (documentFd < 0 || password.size() > static_cast<std::size_t>(kMaxPasswordBytes)) return false;
  Request open;
  open.kind = Request::Open;
  open.firstBand = static_cast<int32_t>(password.size());
  const Greeting greeting;
  std::string message(reinterpret_cast<const char*>(&open), sizeof open);
  message.append(reinterpret_cast<const char*>(&greeting), sizeof greeting);
  message.append(reinterpret_cast<const char*>(&spec), sizeof spec);
  message += password;
  opened = Write(message.data(), message.size(), documentFd);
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

// A worker that has ended breaks the socket: MSG_NOSIGNAL keeps that from raising SIGPIPE.
bool WorkerProcess::Write(const void* data, std::size_t size, int passFd) {
  const char* at = static_cast<const char*>(data);
  std::size_t left = size;
  if (FRequest < 0) return false;
  while (left > 0) {
    iovec io{const_cast<char*>(at), left};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (passFd >= 0) {  // the descriptor goes with the first bytes
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      cmsghdr* c = CMSG_FIRSTHDR(&message);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(c), &passFd, sizeof(int));
    }
    const ssize_t n = sendmsg(FRequest, &message, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    passFd = -1;
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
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

WorkerProcess::Got WorkerProcess::Next(Reply& reply, std::string& data) {
  if (FInput.size() - FRead < sizeof reply) return Got::Nothing;
  std::memcpy(&reply, FInput.data() + FRead, sizeof reply);
  if (reply.length > kMaxReplyBytes) return Got::Broken;
  if (FInput.size() - FRead - sizeof reply < reply.length) return Got::Nothing;
  data.assign(FInput, FRead + sizeof reply, reply.length);
  FRead += sizeof reply + reply.length;
  if (FRead > (1u << 20)) {  // keep the buffer from growing with what was read
    FInput.erase(0, FRead);
    FRead = 0;
  }
  // The first reply greets, and only the first.
  const bool hello = reply.kind == Reply::Hello;
  if (hello != !FGreeted) return Got::Broken;
  if (hello) {
    Greeting theirs;
    if (data.size() != sizeof theirs) return Got::Broken;
    std::memcpy(&theirs, data.data(), sizeof theirs);
    if (!(theirs == Greeting{})) return Got::Broken;
    FGreeted = true;
    return Next(reply, data);
  }
  return Got::Reply;
}

void WorkerProcess::Reaped(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED && info.si_status == kExitNoSandbox)
    FEnded = "it could not enter its sandbox";
  else if (info.si_code == CLD_EXITED)
    FEnded = "it exited with status " + std::to_string(info.si_status);
  else if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED)
    FEnded = "it was killed by signal " + std::to_string(info.si_status) + " (" +
             strsignal(info.si_status) + ")";
}

void WorkerProcess::Kill() {
  if (FPidfd >= 0) {
    pidfd_send_signal(FPidfd, SIGKILL, nullptr, 0);
    // The signal it ended by, if it had ended before; ECHILD when the kernel reaped it (the
    // program ignores SIGCHLD) or the idle reaper did.
    siginfo_t info{};
    int got;
    while ((got = waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(FPidfd), &info,
                         WEXITED)) < 0 &&
           errno == EINTR) {
    }
    FEnded.clear();
    if (got == 0) Reaped(info);
  }
  Forget();
}

void WorkerProcess::Forget() {
  if (FPidfd >= 0) close(FPidfd);
  if (FRequest >= 0) close(FRequest);
  if (FReply >= 0) close(FReply);
  FPidfd = FRequest = FReply = -1;
  FInput.clear();
  FRead = 0;
  FGreeted = false;
  opened = false;
}

bool WorkerProcess::Ended() {
  if (FPidfd < 0) return true;
  siginfo_t info{};
  int got;
  while ((got = waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(FPidfd), &info,
                       WEXITED | WNOHANG)) < 0 &&
         errno == EINTR) {
  }
  if (got == 0 && info.si_pid == 0) return false;  // still running
  FEnded.clear();
  if (got == 0) Reaped(info);
  Forget();
  return true;
}

void WorkerProcess::TakeOver(WorkerProcess& other) {
  Kill();
  std::swap(FPidfd, other.FPidfd);
  std::swap(FRequest, other.FRequest);
  std::swap(FReply, other.FReply);
  std::swap(FGreeted, other.FGreeted);
  std::swap(FInput, other.FInput);
  std::swap(FRead, other.FRead);
  std::swap(opened, other.opened);
}

namespace {

// Idle workers of one thread. A child made by fork inherits the copy of the thread that
// forked, with workers that are not its own: those are let go, never killed.
struct IdleWorkers {
  struct Idle {
    std::unique_ptr<WorkerProcess> worker;
    int watch;  // the reaper's token
  };
  pid_t owner = getpid();
  std::vector<Idle> workers;
  bool Ours() {
    if (owner == getpid()) return true;
    for (Idle& idle : workers) idle.worker->Forget();
    workers.clear();
    owner = getpid();
    return false;
  }
  ~IdleWorkers() {
    const bool ours = owner == getpid();
    for (Idle& idle : workers) {
      if (!ours) {
        idle.worker->Forget();
        continue;
      }
      TheReaper().Unwatch(idle.watch);
      idle.worker->Kill();
    }
  }
};
thread_local IdleWorkers tIdle;

}  // namespace

bool TakeIdleWorker(WorkerProcess& worker) {
  if (!tIdle.Ours()) return false;
  while (!tIdle.workers.empty()) {
    IdleWorkers::Idle idle = std::move(tIdle.workers.back());
    tIdle.workers.pop_back();
    TheReaper().Unwatch(idle.watch);
    if (idle.worker->Ended()) continue;
    worker.TakeOver(*idle.worker);
    return true;
  }
  return false;
}

void DropIdleWorkers() {
  WorkerProcess worker;
  while (TakeIdleWorker(worker)) worker.Kill();
}

void KeepIdleWorker(WorkerProcess& worker, std::size_t count) {
  if (!worker.Running()) return;
  if (!tIdle.Ours() || tIdle.workers.size() >= count || !worker.Close()) return worker.Kill();
  auto kept = std::make_unique<WorkerProcess>();
  kept->TakeOver(worker);
  const int watch = TheReaper().Watch(kept->Pidfd());
  tIdle.workers.push_back({std::move(kept), watch});
}

}  // namespace rastmond
