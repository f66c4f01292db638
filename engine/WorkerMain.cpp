// rastmond-worker: renders the pages the engine asks for, one request at a time, and replies
// with encoded bands or text. Started by the engine with posix_spawn:
//   rastmond-worker <parent pid>
// with the requests on descriptor 3 (a local socket), the replies on descriptor 4 (a pipe) and
// standard input, output and error on /dev/null. Its first reply greets the program with the
// protocol's version. Each Open request gives it a document (an open descriptor, passed on the
// socket) and a format, until a Close or the next Open; a thread's calls keep their workers
// between documents. It ends when the request socket closes, when the thread that started it
// is gone, when a request is not one of this build's, when a document cannot be opened, or when
// it is killed; it opens no file of its own and never writes into the output folder.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "Sandbox.h"
#include "Worker.h"

using namespace rastmond;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers' shadow memory needs the address space
#else
constexpr bool kSanitized = false;
#endif

// What a worker may map: a page that runs away with memory fails here instead of taking the
// machine's memory.
constexpr rlim_t kAddressSpace = rlim_t(3) << 30;

// Reads exactly `size` bytes of requests; a descriptor passed along with them lands in
// `passed` (one closed if another was waiting there).
bool ReadRequest(void* data, std::size_t size, int& passed) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    iovec io{at, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(kRequestFd, &message, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || (message.msg_flags & MSG_CTRUNC)) return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS ||
          c->cmsg_len != CMSG_LEN(sizeof(int)))
        return false;
      if (passed >= 0) close(passed);
      std::memcpy(&passed, CMSG_DATA(c), sizeof(int));
    }
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool SendReply(void*, const Reply& reply, const void* data) {
  return WriteAll(kReplyFd, &reply, sizeof reply) &&
         (reply.length == 0 || WriteAll(kReplyFd, data, reply.length));
}

// The document of the requests, with the descriptor it is read through.
struct Opened {
  int fd = -1;
  std::optional<PageWork> work;
  void Reset() {
    work.reset();
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // Ended with the thread that started it, and at once if that is already gone.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != static_cast<pid_t>(std::atoll(argv[1]))) return 3;
  std::signal(SIGPIPE, SIG_IGN);
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  if (!kSanitized) {
    const rlimit space{kAddressSpace, kAddressSpace};
    setrlimit(RLIMIT_AS, &space);
  }
  // Shut in before anything of a document is read; never run without.
  std::string why;
  if (!EnterSandbox(why)) return kExitNoSandbox;
  RememberColours();
  const Greeting hello;
  Reply greeting;
  greeting.kind = Reply::Hello;
  greeting.length = sizeof hello;
  if (!SendReply(nullptr, greeting, &hello)) return 4;

  Opened document;
  int passed = -1;
  Request request;
  while (ReadRequest(&request, sizeof request, passed)) {
    if (request.kind == Request::Open) {
      document.Reset();
      Greeting theirs;
      FormatSpec spec;
      if (request.firstBand < 0 || request.firstBand > kMaxPasswordBytes) return 4;
      std::string password(static_cast<std::size_t>(request.firstBand), '\0');
      if (!ReadRequest(&theirs, sizeof theirs, passed) || !(theirs == hello) ||
          !ReadRequest(&spec, sizeof spec, passed) ||
          !ReadRequest(password.data(), password.size(), passed) || passed < 0)
        return 4;
      document.fd = std::exchange(passed, -1);
      document.work.emplace(document.fd, password.c_str(), spec, SendReply, nullptr);
      if (!document.work->Opened()) return 4;
    } else if (request.kind == Request::Close) {
      document.Reset();
#ifdef RASTMOND_SANDBOX_PROBE
    } else if (request.kind == Request::Probe) {
      // Tests only: what a hijacked worker would try, and what became of it.
      const std::string text = SandboxProbe();
      Reply reply;
      reply.kind = Reply::Chars;
      reply.tag = request.tag;
      reply.length = static_cast<uint32_t>(text.size());
      if (!SendReply(nullptr, reply, text.data())) return 5;
#endif
    } else if (!document.work || !document.work->Handle(request)) {
      return 5;
    }
  }
  return 0;
}
