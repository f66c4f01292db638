/*
 * Keeps the counts of the page records it is given, writes failures and messages for people to
 * stderr, and writes either a JSON line per record on stdout or a one-line progress bar on stderr.
 * Each public method takes one recursive mutex, because Page calls Message and Finish calls
 * Failed, and both of those lock it again. The bar is erased before any text goes to stderr and
 * redrawn after it, so messages never land in the middle of the bar. Finish prints the summary and
 * turns the failure counts into the exit status.
 */
#include "Report.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace ostrel {

namespace {

using Clock = std::chrono::steady_clock;

// JSON text of `value`; bytes that are not UTF-8 (file names may hold any) become U+FFFD.
std::string Dump(const nlohmann::ordered_json& value) {
  // An indent of -1 gives a single line; ensure_ascii false keeps valid UTF-8 as it is instead of
  // escaping it.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string Duration(double seconds) {
  // Rounds to the nearest second: 59.6 becomes 60, shown as "1:00", and 3725 is shown as
  // "1:02:05".
  const long total = static_cast<long>(seconds + 0.5);
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

}  // namespace

Report::Report(ProgressKind kind) : FStart(Clock::now()) {
  // Bar and JSON never both hold, since each needs a different kind; with Auto, JSON is never
  // chosen.
  FBar = kind == ProgressKind::Bar || (kind == ProgressKind::Auto && isatty(STDERR_FILENO));
  FJson = kind == ProgressKind::Json;
}

Report::~Report() {
  // Erases a bar left on the terminal, so that later output starts on a clean line.
  ClearBar();
}

void Report::Expect(int64_t pages) {
  std::lock_guard<std::recursive_mutex> lock(FMutex);
  FExpected = pages;
  Draw(true);
}

void Report::Page(const PageRecord& record) {
  std::lock_guard<std::recursive_mutex> lock(FMutex);
  // A record with page 0 is about a whole file. Only its failures are counted, in FFileFailures,
  // apart from the page counts.
  if (record.page > 0) {
    if (record.status == PageRecord::Written) ++FWritten;
    if (record.status == PageRecord::Skipped) ++FSkipped;
    if (record.status == PageRecord::Failed) ++FFailed;
  } else if (record.status == PageRecord::Failed) {
    ++FFileFailures;
  }
  // Message locks the recursive mutex again, clears the bar and forces a redraw.
  if (record.status == PageRecord::Failed)
    Message(record.file + (record.page > 0 ? ": page " + std::to_string(record.page) : "") + ": " +
            record.error);
  if (FJson) {
    nlohmann::ordered_json line{
        {"file", record.file},
        {"page", record.page > 0 ? nlohmann::ordered_json(record.page) : nullptr},
        {"output", record.output.empty() ? nullptr : nlohmann::ordered_json(record.output)},
        {"status", record.status == PageRecord::Written   ? "written"
                   : record.status == PageRecord::Skipped ? "skipped"
                                                          : "failed"},
        {"error", record.error.empty() ? nullptr : nlohmann::ordered_json(record.error)},
        {"milliseconds", std::round(record.milliseconds * 10) / 10}};
    std::fputs((Dump(line) + "\n").c_str(), stdout);
    std::fflush(stdout);
  }
  // Without force the redraw is throttled, so a flood of records costs at most ten redraws a
  // second.
  Draw(false);
}

void Report::Message(const std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(FMutex);
  ClearBar();
  std::fputs(("ostrel-convert: " + text + "\n").c_str(), stderr);
  Draw(true);
}

int Report::Finish(int files) {
  std::lock_guard<std::recursive_mutex> lock(FMutex);
  ClearBar();
  const double seconds = std::chrono::duration<double>(Clock::now() - FStart).count();
  // Only failures of pages or files make the status 1; skipped pages do not.
  const int status = Failed() ? 1 : 0;
  if (FJson) {
    nlohmann::ordered_json summary{{"summary", true},
                                   {"files", files},
                                   {"pages", FWritten + FSkipped + FFailed},
                                   {"written", FWritten},
                                   {"skipped", FSkipped},
                                   {"failed", FFailed},
                                   {"failed_files", FFileFailures},
                                   {"seconds", std::round(seconds * 1000) / 1000},
                                   {"exit_status", status}};
    std::fputs((Dump(summary) + "\n").c_str(), stdout);
    std::fflush(stdout);
  }
  if (FBar) {
    std::fprintf(stderr, "%lld pages written, %lld skipped, %lld failed in %s\n",
                 static_cast<long long>(FWritten), static_cast<long long>(FSkipped),
                 static_cast<long long>(FFailed), Duration(seconds).c_str());
  }
  return status;
}

// "[#####.....]  120/500 pages  35.2 pages/s  0:11 left", at most ten times a second.
void Report::Draw(bool force) {
  if (!FBar) return;
  const auto now = Clock::now();
  if (!force && now - FDrawn < std::chrono::milliseconds(100)) return;
  FDrawn = now;
  const int64_t done = FWritten + FSkipped + FFailed;
  const double seconds = std::chrono::duration<double>(now - FStart).count();
  // The rate counts only written pages and is held at zero for the first 0.2 s, so the first few
  // pages do not show an inflated rate; with a zero rate, no rate or time left is shown.
  const double rate = seconds > 0.2 ? FWritten / seconds : 0;
  constexpr int kWidth = 30;
  const int filled =
      FExpected > 0 ? static_cast<int>(std::min<int64_t>(done * kWidth / FExpected, kWidth)) : 0;
  std::string line = "\r[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] " +
                     std::to_string(done) + "/" + std::to_string(FExpected) + " pages";
  char figures[64];
  if (rate > 0) {
    std::snprintf(figures, sizeof figures, "  %.1f pages/s  %s left", rate,
                  Duration(std::max<int64_t>(FExpected - done, 0) / rate).c_str());
    line += figures;
  }
  // "\r" goes back to the start of the line, and "\x1b[K" clears what remains of it, so a shorter
  // line leaves no characters from the one before.
  std::fputs((line + "\x1b[K").c_str(), stderr);
  std::fflush(stderr);
  FBarShown = true;
}

void Report::ClearBar() {
  if (!FBarShown) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  FBarShown = false;
}

}  // namespace ostrel
