// The worker's sandbox: a new user and network namespace, no new privileges, a Landlock
// ruleset without any file-system right and a seccomp allow-list, applied in that order.
#include "Sandbox.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rastmond {

namespace {

std::string Failed(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// Landlock's rights by the ABI version that brought them (the installed header may know
// fewer versions than the kernel).
constexpr uint64_t kFsRightsAbi1 = (1ull << 13) - 1;  // execute, read, write, make, remove
constexpr uint64_t kFsRefer = 1ull << 13;             // 2: rename and link across folders
constexpr uint64_t kFsTruncate = 1ull << 14;          // 3
constexpr uint64_t kFsIoctlDev = 1ull << 15;          // 5
constexpr uint64_t kNetBindTcp = 1ull << 0, kNetConnectTcp = 1ull << 1;       // 4
constexpr uint64_t kScopeAbstractUnix = 1ull << 0, kScopeSignal = 1ull << 1;  // 6

// The ruleset's attribute as of ABI 6; an older kernel is given the part it knows.
struct RulesetAttr {
  uint64_t handledAccessFs = 0;
  uint64_t handledAccessNet = 0;
  uint64_t scoped = 0;
};

// A ruleset that handles every right the kernel knows and grants none: no file can be opened,
// created, removed or renamed by path, no TCP port bound or connected, and no signal or
// abstract socket reaches a process outside the sandbox. Descriptors opened before keep
// working.
bool DenyFileSystem(std::string& why) {
  const long abi =
      syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  // Not built into this kernel, not enabled at boot, or kept from the program by the filter
  // of a container that predates it: the worker goes on under its own filter alone.
  if (abi < 0) return true;
  RulesetAttr attr;
  std::size_t size = offsetof(RulesetAttr, handledAccessNet);
  attr.handledAccessFs = kFsRightsAbi1;
  if (abi >= 2) attr.handledAccessFs |= kFsRefer;
  if (abi >= 3) attr.handledAccessFs |= kFsTruncate;
  if (abi >= 4) {
    attr.handledAccessNet = kNetBindTcp | kNetConnectTcp;
    size = offsetof(RulesetAttr, scoped);
  }
  if (abi >= 5) attr.handledAccessFs |= kFsIoctlDev;
  if (abi >= 6) {
    attr.scoped = kScopeAbstractUnix | kScopeSignal;
    size = sizeof attr;
  }
  const long ruleset = syscall(SYS_landlock_create_ruleset, &attr, size, 0);
  if (ruleset < 0) {
    why = Failed("Landlock ruleset", errno);
    return false;
  }
  const long restricted = syscall(SYS_landlock_restrict_self, ruleset, 0);
  const int error = errno;
  close(static_cast<int>(ruleset));
  if (restricted != 0) {
    why = Failed("Landlock restriction", error);
    return false;
  }
  return true;
}

// The namespace flags that a thread's clone may not carry.
constexpr uint64_t kNewNamespaces = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC |
                                    CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;

// The seccomp allow-list. What is not listed fails with EPERM rather than killing the worker:
// a library call the list does not foresee (a time zone file, a locale, a user lookup through
// a socket) then fails the page cleanly with an error, while a hijacked worker gains exactly
// as little as if it were killed, since nothing it tries can succeed. The dangerous calls
// (execve, ptrace, socket, process clones) are refused the same way, which lets a test try
// them all in one process and see each refused.
bool FilterSystemCalls(std::string& why) {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
  if (!filter) {
    why = "seccomp: cannot make a filter";
    return false;
  }
  // Arguments of type int are compared on their 32 bits, whatever the register holds above.
  const uint32_t self = static_cast<uint32_t>(getpid());
  const auto allow = [filter](int call) {
    return seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0);
  };
  int rc = seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1);
  // A system call made through another architecture's entry (int 0x80, x32) kills.
  if (rc == 0) rc = seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
  static const int kAllowed[] = {
      // Reading and writing the descriptors the worker holds: the document, its requests and
      // replies. Nothing can open another.
      SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(pread64), SCMP_SYS(preadv), SCMP_SYS(write),
      SCMP_SYS(writev), SCMP_SYS(pwrite64), SCMP_SYS(pwritev), SCMP_SYS(lseek), SCMP_SYS(close),
      SCMP_SYS(recvmsg), SCMP_SYS(recvfrom), SCMP_SYS(poll), SCMP_SYS(ppoll),
      // Memory (mmap and mprotect below, without execution).
      SCMP_SYS(brk), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(madvise),
      // Locks, time, identity, randomness.
      SCMP_SYS(futex), SCMP_SYS(sched_yield), SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres),
      SCMP_SYS(clock_nanosleep), SCMP_SYS(nanosleep), SCMP_SYS(gettimeofday), SCMP_SYS(time),
      SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getppid), SCMP_SYS(getrandom),
      // Signals within the process; abort() and the sanitizers' reports.
      SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction),
      SCMP_SYS(sigaltstack), SCMP_SYS(restart_syscall),
      // A thread's own bookkeeping (pthread_getattr_np, which sanitized threads call at their
      // start, asks for the thread's processors), and the end.
      SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(sched_getaffinity), SCMP_SYS(getrlimit),
      SCMP_SYS(exit), SCMP_SYS(exit_group)};
  for (const int call : kAllowed)
    if (rc == 0) rc = allow(call);
  // Memory can be mapped and protected, never made executable: injected code cannot run.
  for (const int call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)})
    if (rc == 0)
      rc = seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1,
                            SCMP_A2_32(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
  // A descriptor's flags, and copies above a number that close with an exec.
  for (const int command : {F_GETFL, F_GETFD, F_SETFD, F_DUPFD_CLOEXEC})
    if (rc == 0)
      rc = seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 1,
                            SCMP_A1_32(SCMP_CMP_EQ, static_cast<uint32_t>(command)));
  // Signals to the worker itself only (abort() raises SIGABRT through tgkill).
  if (rc == 0)
    rc = seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(kill), 1, SCMP_A0_32(SCMP_CMP_EQ, self));
  if (rc == 0)
    rc = seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                          SCMP_A0_32(SCMP_CMP_EQ, self));
  // Its own limits (glibc's getrlimit), never another process's.
  if (rc == 0)
    rc = seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 1,
                          SCMP_A0_32(SCMP_CMP_EQ, 0));
  // send() on a connected socket, which is write(); no address, so no datagram goes elsewhere
  // and no descriptor is passed on (sendmsg stays refused).
  if (rc == 0)
    rc = seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(sendto), 1, SCMP_A4(SCMP_CMP_EQ, 0));
  // Threads of this process, in no new namespace; a clone of a process is refused.
  constexpr uint64_t kThread = CLONE_VM | CLONE_SIGHAND | CLONE_THREAD;
  if (rc == 0)
    rc = seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                          SCMP_A0(SCMP_CMP_MASKED_EQ, kThread | kNewNamespaces, kThread));
  // clone3's flags are behind a pointer the filter cannot read: glibc falls back to clone
  // when the kernel answers that it has no clone3.
  if (rc == 0) rc = seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
  if (rc == 0) rc = seccomp_load(filter);
  seccomp_release(filter);
  if (rc != 0) {
    why = Failed("seccomp", -rc);
    return false;
  }
  return true;
}

}  // namespace

bool EnterSandbox(std::string& why) {
  // An empty network namespace, where unprivileged user namespaces are allowed: no network
  // even if the filter below had a hole. Its absence costs nothing else.
  unshare(CLONE_NEWUSER | CLONE_NEWNET);
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    why = Failed("no new privileges", errno);
    return false;
  }
  return DenyFileSystem(why) && FilterSystemCalls(why);
}

}  // namespace rastmond
