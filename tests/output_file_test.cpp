// Where a call's files go and what becomes of them: every page reaches the folder the call
// began with, without /proc too, and hidden files are removed only once their writer is gone,
// whichever pid namespace it runs in. Some cases run this program again as a helper (in
// another namespace, or with O_TMPFILE refused by a preloaded library).
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Engine.h"
#include "EngineFixture.h"
#include "MakePdf.h"
#include "OutputFile.h"
#include "ReadJpeg.h"
#include "TestSupport.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string self;  // this program

// How many of the page files "p-N.jpg" of `count` pages `folder` holds whole, and the hidden
// names in it.
struct Contents {
  int pages = 0;
  std::vector<std::string> hidden;
};
Contents ContentsOf(const fs::path& folder, int count) {
  Contents contents;
  for (int page = 1; page <= count; ++page)
    if (ReadJpeg((folder / rastmond::PageFileName("p", page, count, ".jpg")).string()).ok)
      ++contents.pages;
  for (const std::string& name : Listing(folder))
    if (name.rfind(".rastmond-", 0) == 0) contents.hidden.push_back(name);
  return contents;
}

// Starts `args` with `extra` added to the environment; its pid, its standard output on `out`
// when given.
pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& extra = {},
            int* out = nullptr) {
  std::vector<std::string> env(extra);
  for (char** e = environ; *e; ++e) env.push_back(*e);
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  for (std::string& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipeFds[2] = {-1, -1};
  if (out) {
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (out) {
    close(pipeFds[1]);
    *out = pipeFds[0];
  }
  return pid;
}

// A line of the output `fd`, without its end.
std::string ReadLine(int fd) {
  std::string line;
  char c = 0;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

int Finish(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunCommand(const std::vector<std::string>& args, const std::vector<std::string>& extra = {}) {
  return Finish(Start(args, extra));
}

// The sanitizer runtime this program runs with, if any: it must come first among preloaded
// libraries.
std::string SanitizerRuntime() {
  std::string found;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        if (std::strstr(info->dlpi_name, "/libasan.so") ||
            std::strstr(info->dlpi_name, "/libtsan.so"))
          *static_cast<std::string*>(data) = info->dlpi_name;
        return 0;
      },
      &found);
  return found;
}

// The environment of a helper run that refuses `what` (REFUSE_TMPFILE or REFUSE_FLINK, see
// Refusals.cpp) by a preloaded library.
std::vector<std::string> Refusing(const std::string& what) {
  const std::string runtime = SanitizerRuntime();
  return {what + "=1", "LD_PRELOAD=" + (runtime.empty() ? "" : runtime + ":") + REFUSALS_SO};
}

// --- The helper modes -------------------------------------------------------------------

// convert FOLDER PDF PAGES: its pages 1..PAGES into FOLDER as p-N.jpg; 0 when every page is
// written.
int HelperConvert(const char* folder, const char* pdf, int pages) {
  const int h = OpenPDF(pdf, 0);
  const int result = PDF2JPG(h, folder, "p", 20, 20, 1, pages, nullptr, 75, 0);
  ClosePDF(h);
  std::printf("%d\n", result);
  std::fflush(stdout);
  // Without /proc, LeakSanitizer (in a sanitizer build) cannot check at exit: it is skipped.
  if (access("/proc/self", F_OK) != 0) _exit(result == 0 ? 0 : 1);
  return result == 0 ? 0 : 1;
}

// sweep FOLDER PDF STOP: one-page calls into FOLDER (each removes the abandoned hidden files
// first) until STOP exists; says "sweeping" after the first, and at the end how many.
int HelperSweep(const char* folder, const char* pdf, const char* stop) {
  const int h = OpenPDF(pdf, 0);
  int calls = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (access(stop, F_OK) != 0 && std::chrono::steady_clock::now() < until) {
    if (PDF2JPG(h, folder, "s", 10, 10, 1, 1, nullptr, 75, 0) != 0) return 1;
    if (++calls == 1) std::printf("sweeping\n");
    std::fflush(stdout);
  }
  ClosePDF(h);
  std::printf("%d\n", calls);
  return 0;
}

// hold FOLDER: an output file in FOLDER, written to and kept open; says "ready" and waits.
int HelperHold(const char* folder) {
  rastmond::OutputFolder out;
  rastmond::OutputFile file;
  if (!out.Open(folder) || !file.Create(out) || std::fputs("part", file.File()) < 0 ||
      std::fflush(file.File()) != 0)
    return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  pause();
  return 0;
}

int Helper(int argc, char** argv) {
  const std::string mode = argc > 0 ? argv[0] : "";
  if (mode == "convert" && argc == 4) return HelperConvert(argv[1], argv[2], std::atoi(argv[3]));
  if (mode == "sweep" && argc == 4) return HelperSweep(argv[1], argv[2], argv[3]);
  if (mode == "hold" && argc == 2) return HelperHold(argv[1]);
  return 2;
}

// --- The tests ----------------------------------------------------------------------------

class OutputFiles : public EngineTest {};

// A writer that has to use hidden names, and in another pid namespace a process that calls
// into the same folder over and over: the sweeps cannot see the writer's process id, and
// must still leave every file it is writing alone.
TEST_F(OutputFiles, HiddenFilesOutliveSweepsFromAnotherPidNamespace) {
  if (RunCommand({"unshare", "--pid", "--fork", "true"}) != 0)
    GTEST_SKIP() << "no pid namespace can be made here";
  constexpr int kPages = 100;
  const std::string pdf = Pdf("many.pdf", kPages), one = Pdf("one.pdf", 1);
  const fs::path out = OutDir("out"), stop = dir.Path() / "stop";
  int sweepOut = -1;
  const pid_t sweeper = Start(
      {"unshare", "--pid", "--fork", self, "--helper", "sweep", out.string(), one, stop.string()},
      {}, &sweepOut);
  EXPECT_EQ(ReadLine(sweepOut), "sweeping");
  const int writer =
      RunCommand({self, "--helper", "convert", out.string(), pdf, std::to_string(kPages)},
                 Refusing("REFUSE_TMPFILE"));
  std::ofstream(stop).close();
  const int calls = std::atoi(ReadLine(sweepOut).c_str());
  close(sweepOut);
  EXPECT_EQ(Finish(sweeper), 0);
  EXPECT_GT(calls, 1) << "the sweeps ran alongside";
  EXPECT_EQ(writer, 0);
  const Contents contents = ContentsOf(out, kPages);
  EXPECT_EQ(contents.pages, kPages);
  EXPECT_TRUE(contents.hidden.empty()) << contents.hidden.front();
}

// A hidden file stays while its writer lives, and the first call after the writer is killed
// removes it.
TEST_F(OutputFiles, AHiddenFileGoesOnlyOnceItsWriterIsKilled) {
  const int h = OpenPDF(Pdf("one.pdf", 1).c_str(), 0);
  const fs::path out = OutDir("out");
  int holderOut = -1;
  const pid_t holder =
      Start({self, "--helper", "hold", out.string()}, Refusing("REFUSE_TMPFILE"), &holderOut);
  ASSERT_EQ(ReadLine(holderOut), "ready");
  close(holderOut);
  const std::vector<std::string> held = ContentsOf(out, 1).hidden;
  EXPECT_EQ(held.size(), 1u);
  EXPECT_EQ(PDF2JPG(h, out.c_str(), "p", 20, 20, 1, 1, nullptr, 75, 0), 0);
  EXPECT_EQ(ContentsOf(out, 1).hidden, held);
  kill(holder, SIGKILL);
  EXPECT_EQ(Finish(holder), 128 + SIGKILL);
  EXPECT_EQ(PDF2JPG(h, out.c_str(), "p", 20, 20, 1, 1, nullptr, 75, 0), 0);
  EXPECT_EQ(Listing(out), std::vector<std::string>{"p-1.jpg"});
  ClosePDF(h);
}

// In a mount namespace without /proc an unseen file cannot be named through /proc/self/fd:
// every page is still written, one of them over an existing file, whether the unseen file can
// be linked directly (root, or a kernel from 6.10) or not (older kernels without
// CAP_DAC_READ_SEARCH: then under hidden names).
TEST_F(OutputFiles, EveryPageIsWrittenWithoutProc) {
  if (RunCommand({"unshare", "-m", "sh", "-c", "umount -l /proc"}) != 0)
    GTEST_SKIP() << "no mount namespace can be made here";
  constexpr int kPages = 5;
  const std::string pdf = Pdf("five.pdf", kPages);
  for (const bool direct : {true, false}) {
    const fs::path out = OutDir(direct ? "direct" : "hidden");
    std::ofstream(out / "p-2.jpg") << "old";
    // Only the helper gets the preloaded library: umount must not.
    std::string command = "umount -l /proc && exec env";
    for (const std::string& setting :
         direct ? std::vector<std::string>{} : Refusing("REFUSE_FLINK"))
      command += " " + setting;
    command +=
        " " + self + " --helper convert " + out.string() + " " + pdf + " " + std::to_string(kPages);
    EXPECT_EQ(RunCommand({"unshare", "-m", "sh", "-c", command}), 0) << command;
    const Contents contents = ContentsOf(out, kPages);
    EXPECT_EQ(contents.pages, kPages) << out;
    EXPECT_TRUE(contents.hidden.empty()) << out;
  }
}

fs::path swapLink, swapTo;
int swapCalls = 0;

// Points the symlink `swapLink` at `swapTo` in one step (a new link renamed over it), once.
int SwapFolder(int, int, int) {
  if (swapCalls++ == 0) {
    const fs::path next = swapLink.string() + ".new";
    fs::create_directory_symlink(swapTo, next);
    fs::rename(next, swapLink);
  }
  return 1;
}

// The output folder is a symlink that is pointed elsewhere after the first page: every file
// of the call still goes into the folder it pointed at when the call began.
TEST_F(OutputFiles, ASymlinkSwappedDuringACallDoesNotMoveItsFiles) {
  const int h = OpenPDF(Pdf("three.pdf", 3).c_str(), 0);
  struct Case {
    const char* what;
    std::function<int(const std::string& folder)> call;
    std::vector<std::string> files;
  } cases[] = {
      {"JPEG pages",
       [&](const std::string& f) {
         return PDF2JPG(h, f.c_str(), "p", 20, 20, 1, 3, SwapFolder, 75, 0);
       },
       {"p-1.jpg", "p-2.jpg", "p-3.jpg"}},
      {"one TIFF",
       [&](const std::string& f) {
         return PDF2TIF(h, f.c_str(), "m", 20, 20, 1, 3, SwapFolder, 5, 24, 1);
       },
       {"m.tif"}},
      {"text",
       [&](const std::string& f) {
         return PDF2TXT(h, "1-3", (f + "/t.txt").c_str(), 0, SwapFolder);
       },
       {"t.txt"}},
  };
  for (const Case& c : cases) {
    const fs::path base = OutDir(c.what), first = OutDir(std::string(c.what) + "/first"),
                   second = OutDir(std::string(c.what) + "/second");
    swapLink = base / "out";
    swapTo = second;
    swapCalls = 0;
    fs::create_directory_symlink(first, swapLink);
    EXPECT_EQ(c.call(swapLink.string()), 0) << c.what;
    EXPECT_GT(swapCalls, 1) << c.what;
    EXPECT_EQ(fs::read_symlink(swapLink), second) << c.what;
    EXPECT_EQ(Listing(first), c.files) << c.what;
    EXPECT_TRUE(Listing(second).empty()) << c.what;
  }
  ClosePDF(h);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--helper") == 0) return Helper(argc - 2, argv + 2);
  self = fs::read_symlink("/proc/self/exe").string();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
