// rastmond-worker: renders the pages the engine asks for, one request at a time, and replies
// with encoded bands or text. Started by the engine with posix_spawn:
//   rastmond-worker <parent pid>
// with the requests on descriptor 3, the replies on descriptor 4 and standard input, output
// and error on /dev/null. Each Open request gives it a document and a format, until a Close
// or the next Open; a thread's calls keep their workers between documents. It ends when the
// request pipe closes, when the thread that started it is gone, when a document cannot be
// opened, or when it is killed; it never writes into the output folder.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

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

bool ReadAll(int fd, void* data, std::size_t size) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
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

  std::optional<PageWork> work;
  Request request;
  while (ReadAll(kRequestFd, &request, sizeof request)) {
    if (request.kind == Request::Open) {
      FormatSpec spec;
      if (request.page <= 0 || request.page > kMaxPathBytes || request.firstBand < 0 ||
          request.firstBand > kMaxPathBytes)
        return 4;
      std::string path(static_cast<std::size_t>(request.page), '\0');
      std::string password(static_cast<std::size_t>(request.firstBand), '\0');
      if (!ReadAll(kRequestFd, &spec, sizeof spec) ||
          !ReadAll(kRequestFd, path.data(), path.size()) ||
          !ReadAll(kRequestFd, password.data(), password.size()))
        return 4;
      work.reset();
      work.emplace(path.c_str(), password.c_str(), spec, SendReply, nullptr);
      if (!work->Opened()) return 4;
    } else if (request.kind == Request::Close) {
      work.reset();
    } else if (!work || !work->Handle(request)) {
      return 5;
    }
  }
  return 0;
}
