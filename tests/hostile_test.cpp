// Hostile documents against the engine: a page that crashes MuPDF, pages that never finish,
// a damaged image, absurd page sizes, a page tree that lies about its size, and the host
// process killed in the middle of a conversion. Whatever a page does, the calling process
// survives, nothing is written to its stdout or stderr, a stop is honoured at once, and the
// output folder holds only complete files of the pages that could be rendered.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "HostilePdf.h"
#include "MakePdf.h"
#include "Rastmond.h"
#include "ReadJpeg.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A complete page file: a JPEG that decodes without a warning, or a PNG that starts with its
// signature and ends with its IEND chunk.
bool CompletePage(const fs::path& file) {
  if (file.extension() == ".jpg") return ReadJpeg(file.string()).ok;
  if (file.extension() == ".png") {
    const std::string data = ReadAll(file);
    static const std::string signature("\x89PNG\r\n\x1a\n", 8);
    static const std::string end("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    return data.size() > 20 && data.compare(0, 8, signature) == 0 &&
           data.compare(data.size() - 12, 12, end) == 0;
  }
  return false;
}

// Stops the test process with a message when an engine call runs away: the output folder
// growing past `maxBytes` or the call still running after `maxSeconds`. A runaway call cannot
// be interrupted from the outside, and it must not fill the disk before CTest's timeout.
class RunawayGuard {
 public:
  RunawayGuard(fs::path folder, std::string what, int maxSeconds = 45,
               std::uintmax_t maxBytes = 256u << 20)
      : FFolder(std::move(folder)),
        FWhat(std::move(what)),
        FMaxSeconds(maxSeconds),
        FMaxBytes(maxBytes),
        FErr(dup(2)),
        FThread([this] { Watch(); }) {}
  ~RunawayGuard() {
    FDone = true;
    FThread.join();
    close(FErr);
  }

 private:
  void Watch() {
    const auto end = Clock::now() + std::chrono::seconds(FMaxSeconds);
    for (; !FDone; std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
      std::uintmax_t bytes = 0;
      std::string names;
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(FFolder, error)) {
        bytes += entry.is_regular_file(error) ? entry.file_size(error) : 0;
        names += " " + entry.path().filename().string();
      }
      const bool late = Clock::now() > end;
      if (!late && bytes <= FMaxBytes) continue;
      const std::string message =
          "runaway engine call (" + FWhat + "): " +
          (late ? "still running after " + std::to_string(FMaxSeconds) + " s"
                : "more than " + std::to_string(FMaxBytes) + " bytes written") +
          "; the output folder holds " + std::to_string(bytes) + " bytes:" + names + "\n";
      if (write(FErr, message.data(), message.size()) < 0) {
      }
      std::_Exit(3);
    }
  }
  const fs::path FFolder;
  const std::string FWhat;
  const int FMaxSeconds;
  const std::uintmax_t FMaxBytes;
  const int FErr;
  std::atomic<bool> FDone{false};
  std::thread FThread;
};

// Sends what is written to fd 1 and 2 into a temporary file while it lives; Finish() puts the
// streams back and tells what was written.
class CaptureOutput {
 public:
  CaptureOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    FFile = std::tmpfile();
    FOut = dup(1);
    FErr = dup(2);
    dup2(fileno(FFile), 1);
    dup2(fileno(FFile), 2);
  }
  std::string Finish() {
    if (!FFile) return FText;
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(FOut, 1);
    dup2(FErr, 2);
    close(FOut);
    close(FErr);
    std::rewind(FFile);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, FFile)) > 0;)
      FText.append(buffer, n);
    std::fclose(FFile);
    FFile = nullptr;
    return FText;
  }
  ~CaptureOutput() { Finish(); }

 private:
  FILE* FFile = nullptr;
  int FOut = -1, FErr = -1;
  std::string FText;
};

// One engine call: its result, what it wrote to stdout and stderr, how long it took.
struct Outcome {
  int result = 0;
  std::string output;
  Clock::time_point end;
};

template <typename Call>
Outcome RunEngine(const fs::path& folder, const char* what, Call call) {
  RunawayGuard guard(folder, what);
  Outcome outcome;
  CaptureOutput capture;
  outcome.result = call();
  outcome.end = Clock::now();
  outcome.output = capture.Finish();
  return outcome;
}

enum class Format { Jpg, Png };
const char* Extension(Format format) {
  return format == Format::Jpg ? ".jpg" : ".png";
}
void PrintTo(Format format, std::ostream* out) {
  *out << Extension(format) + 1;
}

int ToImages(Format format, int handle, const fs::path& folder, int first, int last,
             ProgressCallback callback = nullptr, int dpi = 72) {
  if (format == Format::Jpg)
    return PDF2JPG(handle, folder.c_str(), "base", dpi, dpi, first, last, callback, 75, 0);
  return PDF2PNG(handle, folder.c_str(), "base", dpi, dpi, first, last, callback);
}

class HostileDocs : public ::testing::Test {
 protected:
  void TearDown() override {
    if (handle > 0) ClosePDF(handle);
  }
  // Writes the fixture and opens it.
  void Open(Hostile kind) {
    const std::string path = (dir.Path() / (std::string(HostileName(kind)) + ".pdf")).string();
    ASSERT_TRUE(MakeHostilePdf(path, kind));
    handle = OpenPDF(path.c_str(), 0);
    ASSERT_GT(handle, 0) << HostileName(kind);
  }
  fs::path OutDir() {
    const fs::path out = dir.Path() / "out";
    fs::create_directories(out);
    return out;
  }
  // The folder holds exactly `names`, each a complete page file.
  void ExpectPages(const fs::path& folder, const std::vector<std::string>& names) {
    EXPECT_EQ(Listing(folder), names);
    for (const std::string& name : Listing(folder))
      EXPECT_TRUE(CompletePage(folder / name)) << name << " is not a complete page file";
  }
  TempDir dir;
  int handle = 0;
};

// --- A page that crashes MuPDF -------------------------------------------------------------

class HostileCrashingPage : public HostileDocs, public ::testing::WithParamInterface<Format> {};

// The crash takes the page, not the process: pages 1 and 3 are written, page 2 is reported.
TEST_P(HostileCrashingPage, IsReportedAndTheOtherPagesAreWritten) {
  ASSERT_NO_FATAL_FAILURE(Open(Hostile::Shading));
  const fs::path out = OutDir();
  const Outcome outcome =
      RunEngine(out, "shading", [&] { return ToImages(GetParam(), handle, out, 1, 3); });
  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(outcome.output, "");
  const std::string ext = Extension(GetParam());
  ExpectPages(out, {"base-1" + ext, "base-3" + ext});
  // The document is still usable afterwards.
  EXPECT_EQ(GetPageCount(handle), 3);
}

INSTANTIATE_TEST_SUITE_P(Formats, HostileCrashingPage, ::testing::Values(Format::Jpg, Format::Png),
                         [](const auto& p) { return std::string(Extension(p.param) + 1); });

// The text of a page that crashes cannot be read: -1, and the file is written whole (the
// other pages) or not at all, never left under a hidden name.
TEST_F(HostileDocs, CrashingPageTextIsReported) {
  ASSERT_NO_FATAL_FAILURE(Open(Hostile::Shading));
  const fs::path out = OutDir();
  const fs::path text = out / "doc.txt";
  const Outcome outcome = RunEngine(
      out, "shading text", [&] { return PDF2TXT(handle, "1-3", text.c_str(), 0, nullptr); });
  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(outcome.output, "");
  const std::vector<std::string> names = Listing(out);
  if (names.empty()) return;
  EXPECT_EQ(names, std::vector<std::string>{"doc.txt"});
  const std::string content = ReadAll(text);
  EXPECT_NE(content.find("Page 1"), std::string::npos);
  EXPECT_NE(content.find("Page 3"), std::string::npos);
}

// --- Pages that never finish ---------------------------------------------------------------

std::atomic<bool> stopAsked{false};
Clock::time_point stopAt;

int StopAtPage1(int, int, int page) {
  if (page != 1) return 1;
  stopAt = Clock::now();
  stopAsked = true;
  return 0;
}

class HostileEndlessPage : public HostileDocs, public ::testing::WithParamInterface<Hostile> {};

// Page 2 never finishes; the stop asked after page 1 ends the call at once all the same, and
// nothing of page 2 or 3 is left.
TEST_P(HostileEndlessPage, StopsWithinASecondOfTheCallback) {
  ASSERT_NO_FATAL_FAILURE(Open(GetParam()));
  const fs::path out = OutDir();
  stopAsked = false;
  const Outcome outcome = RunEngine(out, HostileName(GetParam()), [&] {
    return PDF2JPG(handle, out.c_str(), "base", 72, 72, 1, 3, StopAtPage1, 75, 0);
  });
  EXPECT_EQ(outcome.result, -4);
  EXPECT_EQ(outcome.output, "");
  ASSERT_TRUE(stopAsked) << "the callback was never called for page 1";
  const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(outcome.end - stopAt);
  EXPECT_LT(late.count(), 1000) << "the call returned " << late.count()
                                << " ms after the callback asked to stop";
  const std::vector<std::string> names = Listing(out);
  EXPECT_TRUE(names.empty() || names == std::vector<std::string>{"base-1.jpg"})
      << ::testing::PrintToString(names);
  for (const std::string& name : names) EXPECT_TRUE(CompletePage(out / name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HostileEndlessPage,
                         ::testing::Values(Hostile::Tiling, Hostile::Fanout),
                         [](const auto& p) { return std::string(HostileName(p.param)); });

// --- A damaged image -----------------------------------------------------------------------

// The damaged image draws as far as it goes or fails the page; libjpeg's complaints never
// reach stderr.
TEST_F(HostileDocs, CorruptJpegImageIsQuiet) {
  ASSERT_NO_FATAL_FAILURE(Open(Hostile::CorruptDct));
  const fs::path out = OutDir();
  const Outcome outcome = RunEngine(out, "corruptdct", [&] {
    return PDF2JPG(handle, out.c_str(), "base", 72, 72, 1, 3, nullptr, 75, 0);
  });
  EXPECT_TRUE(outcome.result == 0 || outcome.result == -1) << outcome.result;
  EXPECT_EQ(outcome.output, "");
  if (outcome.result == 0)
    ExpectPages(out, {"base-1.jpg", "base-2.jpg", "base-3.jpg"});
  else
    ExpectPages(out, {"base-1.jpg", "base-3.jpg"});
}

// --- Absurd page sizes ---------------------------------------------------------------------

class HostileGiantPage : public HostileDocs,
                         public ::testing::WithParamInterface<std::tuple<Hostile, Format>> {};

// A page millions of pixels a side is refused before anything is written: -1, no file, no
// hidden file, and no file growing without end (the guard stops the test at 256 MiB).
TEST_P(HostileGiantPage, IsRefusedWithoutWritingAnything) {
  const auto [kind, format] = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(kind));
  const fs::path out = OutDir();
  const Outcome outcome =
      RunEngine(out, HostileName(kind), [&] { return ToImages(format, handle, out, 2, 2); });
  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(Listing(out), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HostileGiantPage,
                         ::testing::Combine(::testing::Values(Hostile::UserUnit, Hostile::HugeBox),
                                            ::testing::Values(Format::Png, Format::Jpg)),
                         [](const auto& p) {
                           return std::string(HostileName(std::get<0>(p.param))) + "_" +
                                  (Extension(std::get<1>(p.param)) + 1);
                         });

// A page of ordinary size whose corners lie near the end of the int range is no giant: it
// renders like any other.
TEST_F(HostileDocs, FarAwayPageBoxRenders) {
  ASSERT_NO_FATAL_FAILURE(Open(Hostile::FarBox));
  const fs::path out = OutDir();
  const Outcome outcome = RunEngine(out, "farbox", [&] {
    return PDF2JPG(handle, out.c_str(), "base", 72, 72, 1, 3, nullptr, 75, 0);
  });
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.output, "");
  ExpectPages(out, {"base-1.jpg", "base-2.jpg", "base-3.jpg"});
  const JpegImage page = ReadJpeg((out / "base-2.jpg").string());
  EXPECT_GE(page.width, 600);
  EXPECT_LE(page.width, 640);
  EXPECT_EQ(page.height, 600);
}

// --- A page tree that lies about its size ---------------------------------------------------

// The root says 2147483647 pages over one real page. Asking for all of them ends: the real
// page may be written (named for whichever count the engine believes), nothing else.
TEST_F(HostileDocs, HugePageCountImagesEnd) {
  ASSERT_NO_FATAL_FAILURE(Open(Hostile::HugeCount));
  const fs::path out = OutDir();
  const Outcome outcome = RunEngine(out, "hugecount", [&] {
    return PDF2JPG(handle, out.c_str(), "base", 72, 72, 1, 2147483647, nullptr, 75, 0);
  });
  EXPECT_TRUE(outcome.result == 0 || outcome.result == -1) << outcome.result;
  EXPECT_EQ(outcome.output, "");
  const std::vector<std::string> names = Listing(out);
  EXPECT_LE(names.size(), 1u) << ::testing::PrintToString(names);
  for (const std::string& name : names) {
    EXPECT_TRUE(std::regex_match(name, std::regex("base-0*1\\.jpg"))) << name;
    EXPECT_TRUE(CompletePage(out / name)) << name;
  }
}

long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The text of "1-2147483647" ends without a list of every page in memory (the peak resident
// size grows by less than 256 MiB; such a list takes 8 GiB) and leaves no hidden file.
TEST_F(HostileDocs, HugePageCountTextEnds) {
  ASSERT_NO_FATAL_FAILURE(Open(Hostile::HugeCount));
  const fs::path out = OutDir();
  const fs::path text = out / "doc.txt";
  const long before = PeakResidentKiB();
  const Outcome outcome = RunEngine(out, "hugecount text", [&] {
    return PDF2TXT(handle, "1-2147483647", text.c_str(), 0, nullptr);
  });
  EXPECT_LT(PeakResidentKiB() - before, 256 * 1024);
  EXPECT_TRUE(outcome.result == 0 || outcome.result == -1) << outcome.result;
  EXPECT_EQ(outcome.output, "");
  const std::vector<std::string> names = Listing(out);
  if (names.empty()) return;
  EXPECT_EQ(names, std::vector<std::string>{"doc.txt"});
  EXPECT_NE(ReadAll(text).find("Page 1"), std::string::npos);
}

// --- The host killed -----------------------------------------------------------------------

// Rendering processes that still run for `host`: named rastmond-worker, and its children, in
// its session, or orphans handed to this process. Zombies have exited and do not count.
std::vector<pid_t> WorkersOf(pid_t host) {
  std::vector<pid_t> workers;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadAll(entry.path() / "stat");
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string comm = stat.substr(open + 1, close - open - 1);
    char state = 0;
    int ppid = 0, pgrp = 0, session = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d %d %d", &state, &ppid, &pgrp, &session) != 4)
      continue;
    if (comm != "rastmond-worker" || state == 'Z') continue;
    if (ppid == host || session == host || ppid == getpid())
      workers.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return workers;
}

bool IsPageImage(const std::string& name) {
  return std::regex_match(name, std::regex("base-[0-9]+\\.jpg"));
}

// A host process killed while it converts leaves only complete pages, at once and after its
// orphaned workers had time to notice, and no worker survives it.
TEST_F(HostileDocs, HostKilledLeavesOnlyCompletePagesAndNoWorkers) {
  const std::string pdf = (dir.Path() / "forty.pdf").string();
  ASSERT_TRUE(MakeSamplePdf(pdf, 40));
  const fs::path out = OutDir();
  // Orphans of the host come to this process, where they can be seen and reaped.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const pid_t host = fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    setsid();  // the host's workers share its session
    const int h = OpenPDF(pdf.c_str(), 0);
    PDF2JPG(h, out.c_str(), "base", 300, 300, 1, 40, nullptr, 75, 0);
    std::_Exit(0);
  }
  bool pageSeen = false;
  for (const auto end = Clock::now() + std::chrono::seconds(40); !pageSeen && Clock::now() < end;) {
    const std::vector<std::string> names = Listing(out);
    pageSeen = std::any_of(names.begin(), names.end(), IsPageImage);
    if (!pageSeen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(host, SIGKILL);
  int status = 0;
  waitpid(host, &status, 0);
  ASSERT_TRUE(pageSeen) << "no page was written within 40 s";
  EXPECT_TRUE(WIFSIGNALED(status)) << "the conversion ended before it could be killed";

  const auto check = [&](const char* when) {
    for (const std::string& name : Listing(out)) {
      if (name[0] == '.')
        ADD_FAILURE() << when << ": hidden file " << name;
      else if (!IsPageImage(name))
        ADD_FAILURE() << when << ": unexpected file " << name;
      else
        EXPECT_TRUE(ReadJpeg((out / name).string()).ok) << when << ": " << name << " is incomplete";
    }
  };
  check("right after the kill");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  check("2 s after the kill");
  const std::vector<pid_t> workers = WorkersOf(host);
  EXPECT_TRUE(workers.empty()) << workers.size() << " rastmond-worker processes outlived the host";
  for (const pid_t worker : workers) kill(worker, SIGKILL);
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
