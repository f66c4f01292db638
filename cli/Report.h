// What a run tells (from any thread): messages for people on stderr, and its progress as a bar on
// the terminal or as JSON lines on stdout, and the counts that decide its exit status.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "Settings.h"

namespace ostrel {

struct PageRecord {
  std::string file;
  int page = 0;  // 0: the record is about the whole file
  std::string output;
  enum Status { Written, Skipped, Failed } status = Written;
  std::string error;
  double milliseconds = 0;
};

class Report {
 public:
  // `kind` Auto is a bar when stderr is a terminal.
  explicit Report(ProgressKind kind);
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // The pages this run is to do, for the bar.
  void Expect(int64_t pages);
  void Page(const PageRecord& record);
  // A message for people.
  void Message(const std::string& text);
  // The summary: the JSON's last line, and the bar's end. The exit status of the run.
  int Finish(int files);
  bool Failed() {
    std::lock_guard<std::recursive_mutex> lock(FMutex);
    return FFailed > 0 || FFileFailures > 0;
  }

 private:
  void Draw(bool force);
  void ClearBar();

  bool FBar = false, FJson = false;
  int64_t FExpected = 0, FWritten = 0, FSkipped = 0, FFailed = 0, FFileFailures = 0;
  std::chrono::steady_clock::time_point FStart, FDrawn;
  bool FBarShown = false;
  std::recursive_mutex FMutex;
};

}  // namespace ostrel
