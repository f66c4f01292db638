// The engine's opt-in log: with RASTMOND_LOG=<file> in the environment, MuPDF's warnings and
// errors on each page are appended to that file, one line each, "<document> page <n>: ...".
// Without it the engine writes nothing anywhere but its output files.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "Engine.h"

namespace rastmond {

namespace {

const char* LogFile() {
  const char* file = std::getenv("RASTMOND_LOG");
  return file && *file ? file : nullptr;
}

}  // namespace

bool LogWanted() {
  return LogFile() != nullptr;
}

void LogPage(const std::string& document, int page, const std::string& messages) {
  const char* file = LogFile();
  if (!file) return;
  const std::string prefix = document + " page " + std::to_string(page) + ": ";
  std::string text;
  // The messages come from the process that reads the document: printable text only.
  std::size_t start = 0;
  while (start < messages.size()) {
    std::size_t end = messages.find('\n', start);
    if (end == std::string::npos) end = messages.size();
    if (end > start) {
      text += prefix;
      for (std::size_t i = start; i < end; ++i)
        text += messages[i] >= 0x20 && messages[i] != 0x7F ? messages[i] : '?';
      text += '\n';
    }
    start = end + 1;
  }
  if (text.empty()) return;
  const int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return;
  // One write, so that lines of threads and processes logging at once do not interleave.
  [[maybe_unused]] const ssize_t written = write(fd, text.data(), text.size());
  close(fd);
}

}  // namespace rastmond
