// A stand-in page worker that speaks the engine's protocol wrongly, in the way its program
// name says (the tests start it through symlinks named after a mode):
//   bad-greeting  greets with another protocol version
//   zero-rows     gives a page shape with bands of 0 rows
//   huge-length   announces a reply of almost 4 GiB
//   wrong-page    sends a band for another page than the one asked for
//   past-end      sends band 1000 of a one-band page
//   unknown-kind  replies with a kind no worker has
//   twice         sends band 0 twice
//   slow-top      splits every page into 64 bands; the range holding band 0 comes after
//                 1.5 s, the others at once. It appends "start N" to <program>.log when it
//                 is asked for the range from band N, and "end N" just before it sends it.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "Worker.h"

using namespace rastmond;

namespace {

bool ReadAll(void* data, std::size_t size) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    iovec io{at, size};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(kRequestFd, &message, 0);
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void Send(Reply::Kind kind, const Request& request, int band, const void* data,
          std::size_t length) {
  Reply reply;
  reply.kind = kind;
  reply.page = request.page;
  reply.tag = request.tag;
  reply.band = band;
  reply.length = static_cast<uint32_t>(length);
  if (write(kReplyFd, &reply, sizeof reply) != sizeof reply) _exit(1);
  if (length && write(kReplyFd, data, length) != static_cast<ssize_t>(length)) _exit(1);
}

void Log(const std::string& program, const std::string& line) {
  const int fd = open((program + ".log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  const std::string text = line + "\n";
  if (write(fd, text.data(), text.size()) < 0) _exit(1);
  close(fd);
}

}  // namespace

int main(int, char** argv) {
  const std::string program = argv[0];
  const std::string mode = program.substr(program.rfind('/') + 1);
  Greeting hello;
  if (mode == "bad-greeting") hello.version = 999;
  Send(Reply::Hello, Request{}, 0, &hello, sizeof hello);
  Request request;
  while (ReadAll(&request, sizeof request)) {
    if (request.kind == Request::Open) {
      Greeting theirs;
      FormatSpec spec;
      std::string password(static_cast<std::size_t>(request.firstBand), '\0');
      if (!ReadAll(&theirs, sizeof theirs) || !ReadAll(&spec, sizeof spec) ||
          !ReadAll(password.data(), password.size()))
        return 4;
      continue;
    }
    if (request.kind == Request::Close) continue;
    const std::string band(300, '\x7F');
    PageShape shape{10, 10, 3, 72, 72, 10};
    if (mode == "zero-rows") shape.bandRows = 0;
    if (mode == "slow-top") shape = PageShape{10, 640, 3, 72, 72, 10};
    if (request.kind == Request::Page) {
      if (mode == "huge-length") {
        Reply reply;
        reply.kind = Reply::Band;
        reply.page = request.page;
        reply.tag = request.tag;
        reply.length = 0xFFFFFF00u;
        if (write(kReplyFd, &reply, sizeof reply) < 0) return 1;
        pause();
      }
      if (mode == "unknown-kind") Send(static_cast<Reply::Kind>(77), request, 0, nullptr, 0);
      Send(Reply::Shape, request, mode == "slow-top" ? 1 : 0, &shape, sizeof shape);
      if (mode != "slow-top") {
        Request other = request;
        if (mode == "wrong-page") other.page += 1;
        Send(Reply::Band, other, mode == "past-end" ? 1000 : 0, band.data(), band.size());
        if (mode == "twice") Send(Reply::Band, request, 0, band.data(), band.size());
      }
    } else if (request.kind == Request::Bands) {
      Log(program, "start " + std::to_string(request.firstBand));
      if (request.firstBand == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      Log(program, "end " + std::to_string(request.firstBand));  // before the program has it
      for (int b = request.firstBand; b <= request.lastBand; ++b)
        Send(Reply::Band, request, b, band.data(), band.size());
    }
    Send(Reply::Done, request, 0, nullptr, 0);
  }
  return 0;
}
