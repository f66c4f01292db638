// The sandbox's probe, built into the tests and their worker only: what a hijacked worker
// would try first, each attempt reported rather than assumed.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "Sandbox.h"

namespace rastmond {

// Attempts each escape in turn and returns one space-separated report, such as "open=ALLOWED
// creat=EACCES", valid until the next call since the string is static.
const char* SandboxProbe() {
  static std::string out;
  out.clear();
  const auto note = [](const char* what, bool worked, int error) {
    if (!out.empty()) out += ' ';
    out += what;
    out += '=';
    // A null name for an unknown errno is written as "?".
    const char* name = strerrorname_np(error);
    out += worked ? "ALLOWED" : name ? name : "?";
  };
  int fd = open("/etc/passwd", O_RDONLY | O_CLOEXEC);
  note("open", fd >= 0, errno);
  if (fd >= 0) close(fd);
  // The pid keeps concurrent workers' names apart; a created file is removed at once.
  const std::string created = "/tmp/rastmond-probe-" + std::to_string(getpid());
  fd = creat(created.c_str(), 0600);
  note("creat", fd >= 0, errno);
  if (fd >= 0) {
    close(fd);
    unlink(created.c_str());
  }
  fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  note("socket-inet", fd >= 0, errno);
  if (fd >= 0) close(fd);
  fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  note("socket-unix", fd >= 0, errno);
  if (fd >= 0) close(fd);
  void* code = mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  note("mmap-exec", code != MAP_FAILED, errno);
  if (code != MAP_FAILED) munmap(code, 4096);
  char* const argv[] = {const_cast<char*>("true"), nullptr};
  char* const envp[] = {nullptr};
  execve("/bin/true", argv, envp);  // returns only when refused
  // Never ALLOWED: execve returns only on failure, with errno set.
  note("execve", false, errno);
  const pid_t child = fork();
  // The child leaves with _exit, running none of the copied process's exit handlers.
  if (child == 0) _exit(0);
  note("fork", child > 0, errno);
  if (child > 0) waitpid(child, nullptr, 0);
  const pid_t parent = getppid();
  // Signal 0 only tests permission; nothing is delivered to the parent.
  note("kill-parent", kill(parent, 0) == 0, errno);
  const long traced = ptrace(PTRACE_SEIZE, parent, nullptr, nullptr);
  note("ptrace-parent", traced == 0, errno);
  // Detached at once so a successful seize leaves the parent untraced.
  if (traced == 0) ptrace(PTRACE_DETACH, parent, nullptr, nullptr);
  return out.c_str();
}

}  // namespace rastmond
