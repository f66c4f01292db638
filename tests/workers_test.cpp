// The engine's worker processes under conditions a program meets in the field: a caller that
// pauses in its callback, a process limit, a working folder that changes, a thread that is
// cancelled, workers that die while idle, a worker that answers nonsense, a slow top strip of
// a large page, and programs started while a call runs.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "Engine.h"
#include "EngineFixture.h"
#include "HostilePdf.h"
#include "MakePdf.h"
#include "TestSupport.h"
#include "Workers.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The pids of this process's children (the workers of every thread).
std::set<pid_t> Children() {
  std::set<pid_t> pids;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    for (pid_t pid; in >> pid;) pids.insert(pid);
  }
  return pids;
}

// Whether `pid` still has an entry in /proc (a zombie has one until it is reaped).
bool Exists(pid_t pid) {
  return fs::exists("/proc/" + std::to_string(pid));
}

template <typename Predicate>
bool Within(std::chrono::milliseconds limit, Predicate done) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Runs `body` in a child process and gives its exit status (0: it passed).
template <typename Body>
int InChild(Body body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Read(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class Workers : public EngineTest {};

std::vector<int> gCalls;

// A caller that takes its time over a page (the window's Pause waits in the callback) costs
// no page: the limit counts the workers' time only.
TEST_F(Workers, TheCallersTimeInItsCallbackIsNotCountedAgainstAPage) {
  const int h = OpenPDF(Pdf("four.pdf", 4).c_str(), 0);
  rastmond::SetPageTimeLimitMs(300);
  const fs::path out = OutDir("out");
  gCalls.clear();
  EXPECT_EQ(PDF2JPG(
                h, out.c_str(), "p", 20, 20, 1, 4,
                [](int, int, int page) {
                  gCalls.push_back(page);
                  if (page == 1) std::this_thread::sleep_for(900ms);
                  return 1;
                },
                75, 0),
            0);
  EXPECT_EQ(gCalls, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(Listing(out), (std::vector<std::string>{"p-1.jpg", "p-2.jpg", "p-3.jpg", "p-4.jpg"}));
  ClosePDF(h);
}

// Under a process limit that lets one worker start but not two, every page is converted by
// the one; with no worker at all, the pages fail with the reason.
TEST_F(Workers, AWorkerThatCannotStartLeavesTheCallFewerWorkers) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "the sanitizer's own threads count against the process limit";
#endif
  fs::permissions(dir.Path(), fs::perms::all);
  const std::string path = Pdf("six.pdf", 6);
  // The worker where that user can run it (the build's folder may be closed to others).
  const fs::path worker = dir.Path() / "rastmond-worker";
  fs::copy_file(rastmond::WorkerProgram(), worker);
  fs::permissions(worker, fs::perms::owner_all | fs::perms::group_exec | fs::perms::group_read |
                              fs::perms::others_exec | fs::perms::others_read);
  for (const rlim_t limit : {2, 1}) {
    const fs::path out = OutDir("out" + std::to_string(limit));
    fs::permissions(out, fs::perms::all);
    const int status = InChild([&] {
      const int h = OpenPDF(path.c_str(), 0);
      // A user of this test's own, whose processes the limit counts (root's it does not, and
      // another test run's would).
      const uid_t user = 300000 + static_cast<uid_t>(getpid() % 100000);
      const rlimit processes{limit, limit};
      if (setgid(user) != 0 || setuid(user) != 0 || setrlimit(RLIMIT_NPROC, &processes) != 0)
        return 10;
      rastmond::SetWorkerProgram(worker);
      rastmond::SetRenderThreads(3);
      std::vector<rastmond::PageOutcome> outcomes;
      rastmond::ConvertOptions options;
      options.dpi = 20;
      const rastmond::CallResult result = rastmond::ConvertPages(
          h, out, "p", {1, 2, 3, 4, 5, 6}, options, [&](const rastmond::PageOutcome& o) {
            outcomes.push_back(o);
            return true;
          });
      // What the call said, for the parent to show when the outcome is not the expected one.
      {
        std::ofstream why(dir.Path() / ("why" + std::to_string(limit)));
        why << "code " << result.code << " " << result.reason << "; files " << Listing(out).size()
            << ";";
        for (const auto& o : outcomes) why << " page " << o.page << ": " << o.reason;
      }
      if (outcomes.size() != 6) return 11;
      if (limit == 2) return result.code == 0 && Listing(out).size() == 6 ? 0 : 12;
      for (const auto& o : outcomes)
        if (o.done || o.reason.find("no page worker could be started") != 0) return 13;
      return result.code == -1 && Listing(out).empty() ? 0 : 14;
    });
    EXPECT_EQ(status, 0) << "limit " << limit << ": "
                         << Read(dir.Path() / ("why" + std::to_string(limit)));
  }
}

// What a call reads is the file that was opened: not what its name (relative to a working
// folder that has changed since, or replaced by another file) points at now.
TEST_F(Workers, TheDocumentReadIsTheFileThatWasOpened) {
  for (const char* folder : {"a", "b"}) {
    fs::create_directories(dir.Path() / folder);
    const std::string words = std::string("Words of ") + folder;
    ASSERT_TRUE(MakePdf((dir.Path() / folder / "x.pdf").string(),
                        {TestPage(300, 300, "BT /F1 12 Tf 20 150 Td (" + words + ") Tj ET")}));
  }
  ASSERT_TRUE(MakePdf((dir.Path() / "other.pdf").string(),
                      {TestPage(300, 300, "BT /F1 12 Tf 20 150 Td (Words of another) Tj ET")}));
  const fs::path before = fs::current_path();
  rastmond::SetRenderThreads(1);
  std::vector<std::string> texts;
  for (const char* folder : {"a", "b"}) {
    fs::current_path(dir.Path() / folder);
    const int h = OpenPDF("x.pdf", 0);
    ASSERT_GT(h, 0);
    // The name now holds another document.
    fs::rename(dir.Path() / "other.pdf", dir.Path() / folder / "x.pdf");
    ASSERT_TRUE(MakePdf((dir.Path() / "other.pdf").string(),
                        {TestPage(300, 300, "BT /F1 12 Tf 20 150 Td (Words of another) Tj ET")}));
    const fs::path text = dir.Path() / (std::string(folder) + ".txt");
    EXPECT_EQ(PDF2TXT(h, "1", text.c_str(), 0, nullptr), 0);
    texts.push_back(Read(text));
    ClosePDF(h);
  }
  fs::current_path(before);
  EXPECT_NE(texts[0].find("Words of a"), std::string::npos) << texts[0];
  EXPECT_NE(texts[1].find("Words of b"), std::string::npos) << texts[1];
}

int ExitThread(int, int, int) {
  pthread_exit(nullptr);
}

// A thread that exits from the callback, or is cancelled while the engine waits for a page,
// unwinds through the engine: the program goes on, and the thread's workers are ended.
TEST_F(Workers, ACancelledOrExitingThreadUnwindsThroughTheEngine) {
  const std::string path = (dir.Path() / "endless.pdf").string();
  ASSERT_TRUE(MakeHostilePdf(path, Hostile::Tiling));
  const int h = OpenPDF(path.c_str(), 0);
  for (const bool cancel : {false, true}) {
    const fs::path out = OutDir(cancel ? "cancelled" : "exited");
    const std::set<pid_t> before = Children();
    struct Job {
      int handle;
      std::string folder;
      bool cancel;
    } job{h, out.string(), cancel};
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, nullptr,
                  [](void* arg) -> void* {
                    auto* mine = static_cast<Job*>(arg);
                    rastmond::SetRenderThreads(1);
                    PDF2JPG(mine->handle, mine->folder.c_str(), "p", 20, 20, 1, 2,
                            mine->cancel ? nullptr : ExitThread, 75, 0);
                    return reinterpret_cast<void*>(1);  // never: the call does not return
                  },
                  &job),
              0);
    if (cancel) {
      ASSERT_TRUE(Within(10s, [&] { return fs::exists(out / "p-1.jpg"); }));
      std::this_thread::sleep_for(200ms);  // page 2, which never ends, is under way
      pthread_cancel(thread);
    }
    void* result = nullptr;
    ASSERT_EQ(pthread_join(thread, &result), 0);
    EXPECT_EQ(result, cancel ? PTHREAD_CANCELED : nullptr);
    EXPECT_TRUE(Within(2s, [&] { return Children() == before; })) << "workers left behind";
  }
  ClosePDF(h);
}

// A worker that dies while idle (the OOM killer, kill -9) is reaped at once, not left a
// zombie until its thread calls again.
TEST_F(Workers, IdleWorkersThatDieAreReapedAtOnce) {
  const int h = OpenPDF(Pdf("two.pdf", 2).c_str(), 0);
  rastmond::SetRenderThreads(2);
  const std::set<pid_t> before = Children();
  ASSERT_EQ(PDF2JPG(h, OutDir("out").c_str(), "p", 20, 20, 1, 2, nullptr, 75, 0), 0);
  std::vector<pid_t> idle;
  for (pid_t pid : Children())
    if (!before.count(pid)) idle.push_back(pid);
  ASSERT_FALSE(idle.empty());
  for (pid_t pid : idle) kill(pid, SIGKILL);
  for (pid_t pid : idle) EXPECT_TRUE(Within(3s, [&] { return !Exists(pid); })) << pid;
  // The next call starts new workers.
  EXPECT_EQ(PDF2JPG(h, OutDir("again").c_str(), "p", 20, 20, 1, 2, nullptr, 75, 0), 0);
  ClosePDF(h);
}

// With SIGCHLD ignored, the kernel reaps a dead worker and its pid may go to another process:
// the engine never signals that process. The pid is handed on deliberately, in a pid
// namespace of the test's own.
TEST_F(Workers, AProcessThatGetsADeadWorkersPidIsNeverSignalled) {
  const std::string path = Pdf("one.pdf", 1);
  const fs::path out = OutDir("out");
  const int status = InChild([&] {
    if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) return 77;
    const pid_t init = fork();
    if (init != 0) {
      int s = 0;
      waitpid(init, &s, 0);
      return WIFEXITED(s) ? WEXITSTATUS(s) : 20;
    }
    // The namespace's first process: its own /proc, its own pids.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("proc", "/proc", "proc", 0, nullptr) != 0)
      _exit(77);
    signal(SIGCHLD, SIG_IGN);
    rastmond::SetRenderThreads(1);
    const int h = OpenPDF(path.c_str(), 0);
    if (PDF2JPG(h, out.c_str(), "p", 20, 20, 1, 1, nullptr, 75, 0) != 0) _exit(21);
    const std::set<pid_t> idle = Children();
    if (idle.size() != 1) _exit(22);
    const pid_t worker = *idle.begin();
    kill(worker, SIGKILL);
    if (!Within(3s, [&] { return !Exists(worker); })) _exit(23);
    // The next process started gets the worker's pid.
    std::ofstream("/proc/sys/kernel/ns_last_pid") << worker - 1;
    const pid_t victim = fork();
    if (victim == 0) {
      for (;;) pause();
    }
    if (victim != worker) {
      kill(victim, SIGKILL);
      _exit(77);
    }
    const int again = PDF2JPG(h, out.c_str(), "q", 20, 20, 1, 1, nullptr, 75, 0);
    const bool alive = kill(victim, 0) == 0;
    kill(victim, SIGKILL);
    _exit(again == 0 && alive ? 0 : 24);
  });
  if (status == 77) GTEST_SKIP() << "no pid namespace to be had here";
  EXPECT_EQ(status, 0);
}

// A page whose worker crashes is lost with how the worker ended, and the rest are written.
TEST_F(Workers, ALostPageSaysHowItsWorkerEnded) {
  const std::string path = (dir.Path() / "crash.pdf").string();
  ASSERT_TRUE(MakeHostilePdf(path, Hostile::Shading));
  const int h = OpenPDF(path.c_str(), 0);
  rastmond::SetRenderThreads(1);
  std::vector<rastmond::PageOutcome> outcomes;
  rastmond::ConvertOptions options;
  options.dpi = 20;
  const rastmond::CallResult result = rastmond::ConvertPages(
      h, OutDir("out"), "p", {1, 2, 3}, options, [&](const rastmond::PageOutcome& o) {
        outcomes.push_back(o);
        return true;
      });
  EXPECT_EQ(result.code, -1);
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_TRUE(outcomes[0].done && outcomes[2].done);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizer's own handler ends the worker with a status of its own.
  EXPECT_EQ(outcomes[1].reason.rfind("the page's worker ended (it ", 0), 0u) << outcomes[1].reason;
#else
  EXPECT_EQ(outcomes[1].reason,
            "the page's worker ended (it was killed by signal 11 (Segmentation fault))");
#endif
  ClosePDF(h);
}

// The worker reads hostile documents, so its replies are untrusted: whatever it says, the
// program survives, that worker is ended and its page fails with the reason.
TEST_F(Workers, AWorkerThatAnswersNonsenseCostsOnlyItsPages) {
  const int h = OpenPDF(Pdf("two.pdf", 2).c_str(), 0);
  rastmond::SetRenderThreads(1);
  for (const char* mode : {"bad-greeting", "zero-rows", "huge-length", "wrong-page", "past-end",
                           "unknown-kind", "twice"}) {
    const fs::path fake = dir.Path() / mode;
    fs::create_symlink(FAKE_WORKER, fake);
    rastmond::SetWorkerProgram(fake);
    const fs::path out = OutDir(std::string("out-") + mode);
    std::vector<rastmond::PageOutcome> outcomes;
    rastmond::ConvertOptions options;
    options.dpi = 20;
    const rastmond::CallResult result =
        rastmond::ConvertPages(h, out, "p", {1, 2}, options, [&](const rastmond::PageOutcome& o) {
          outcomes.push_back(o);
          return true;
        });
    EXPECT_EQ(result.code, -1) << mode;
    ASSERT_EQ(outcomes.size(), 2u) << mode;
    for (const auto& o : outcomes)
      EXPECT_EQ(o.reason, "the page's worker gave a malformed answer") << mode;
    EXPECT_TRUE(Listing(out).empty()) << mode;
  }
  ClosePDF(h);
}

// A large page whose top strip is slow: the bands after it are asked for only a few ranges
// ahead, so what waits for its turn stays small on any page size.
TEST_F(Workers, BandsWaitingForTheirTurnAreBounded) {
  const int h = OpenPDF(Pdf("one.pdf", 1).c_str(), 0);
  rastmond::SetRenderThreads(2);
  const fs::path fake = dir.Path() / "slow-top";
  fs::create_symlink(FAKE_WORKER, fake);
  rastmond::SetWorkerProgram(fake);
  EXPECT_EQ(PDF2TIF(h, OutDir("out").c_str(), "p", 20, 20, 1, 1, nullptr, 1, 24, 0), 0);
  // The fake splits the page into 64 bands, 16 ranges; two workers hold two requests each.
  int asked = 0;
  for (const std::string& line : ReadLines(fake.string() + ".log")) {
    if (line == "end 0") break;
    if (line.rfind("start ", 0) == 0) {
      ++asked;
      EXPECT_LT(std::stoi(line.substr(6)), 16) << "asked for far ahead of the awaited band";
    }
  }
  EXPECT_LE(asked, 4);
  ClosePDF(h);
}

// Every descriptor the engine opens (the document, the unseen files, the joined TIFF, the
// workers' channels) is closed on exec: a program the caller starts holds none of them.
std::set<int> OpenDescriptors() {
  std::set<int> fds;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
    fds.insert(std::stoi(entry.path().filename()));
  return fds;
}
std::set<int> gBefore;
std::vector<std::string> gInheritable;
int CheckDescriptors(int, int, int) {
  for (const int fd : OpenDescriptors()) {
    if (gBefore.count(fd)) continue;
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
    std::string key;
    unsigned flags = 0;
    while (info >> key)
      if (key == "flags:") info >> std::oct >> flags;
    if (!(flags & O_CLOEXEC) && fs::exists("/proc/self/fd/" + std::to_string(fd)))
      gInheritable.push_back(fs::read_symlink("/proc/self/fd/" + std::to_string(fd)));
  }
  return 1;
}

TEST_F(Workers, EveryDescriptorTheEngineOpensIsClosedOnExec) {
  const std::string path = Pdf("three.pdf", 3);
  gBefore = OpenDescriptors();
  gInheritable.clear();
  const int h = OpenPDF(path.c_str(), 0);
  EXPECT_EQ(PDF2JPG(h, OutDir("jpg").c_str(), "p", 20, 20, 1, 3, CheckDescriptors, 75, 0), 0);
  EXPECT_EQ(PDF2TIF(h, OutDir("tif").c_str(), "p", 20, 20, 1, 3, CheckDescriptors, 5, 24, 1), 0);
  EXPECT_EQ(PDF2TXT(h, "1-3", (dir.Path() / "t.txt").c_str(), 0, CheckDescriptors), 0);
  EXPECT_TRUE(gInheritable.empty()) << gInheritable.front();
  ClosePDF(h);
}

// RASTMOND_LOG names a file that gets MuPDF's messages on each page; nothing is written
// without it.
TEST_F(Workers, TheLogHoldsMuPdfsMessagesPerPage) {
  const std::string path = (dir.Path() / "warns.pdf").string();
  ASSERT_TRUE(MakePdf(path, {TestPage(200, 200, "0 0 m 10 10 l S"),
                             TestPage(200, 200, "0 0 m 10 10 l S badop 1 0 0 RG")}));
  const fs::path log = dir.Path() / "engine.log";
  const int h = OpenPDF(path.c_str(), 0);
  PDF2JPG(h, OutDir("quiet").c_str(), "p", 20, 20, 1, 2, nullptr, 75, 0);
  EXPECT_FALSE(fs::exists(log));
  setenv("RASTMOND_LOG", log.c_str(), 1);
  PDF2JPG(h, OutDir("logged").c_str(), "p", 20, 20, 1, 2, nullptr, 75, 0);
  unsetenv("RASTMOND_LOG");
  const std::string text = Read(log);
  EXPECT_NE(text.find(path + " page 2: unknown keyword: 'badop'\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(" page 1: "), std::string::npos) << text;
  ClosePDF(h);
}

// The workers that render a call are sandboxed: the kernel shows it while they work. They are
// looked at when the last page is reported: by then each has answered (and a worker enters
// its sandbox before it first answers), and no new one is started.
std::vector<std::string> gSandboxes;
int LookAtWorkers(int, int, int page) {
  if (page != 3) return 1;
  for (const pid_t pid : Children()) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string shown;
    for (std::string line; std::getline(status, line);)
      if (line.rfind("NoNewPrivs:", 0) == 0 || line.rfind("Seccomp:", 0) == 0) shown += line + " ";
    gSandboxes.push_back(shown);
  }
  return 1;
}

TEST_F(Workers, WorkersRenderInTheirSandbox) {
  const int h = OpenPDF(Pdf("three.pdf", 3).c_str(), 0);
  rastmond::SetRenderThreads(2);
  gSandboxes.clear();
  EXPECT_EQ(PDF2JPG(h, OutDir("out").c_str(), "p", 20, 20, 1, 3, LookAtWorkers, 75, 0), 0);
  ASSERT_FALSE(gSandboxes.empty());
  for (const std::string& shown : gSandboxes) EXPECT_EQ(shown, "NoNewPrivs:\t1 Seccomp:\t2 ");
  ClosePDF(h);
}

// A worker built for the tests answers a request that tries what a hijacked worker would, once
// it is in its sandbox: every attempt is refused.
TEST_F(Workers, AHijackedWorkerCanDoNothingButItsWork) {
  rastmond::SetWorkerProgram(PROBE_WORKER);
  rastmond::WorkerProcess worker;
  ASSERT_TRUE(worker.Start());
  rastmond::Request probe;
  probe.kind = rastmond::Request::Probe;
  ASSERT_TRUE(worker.Send(probe));
  rastmond::Reply reply;
  std::string text;
  rastmond::WorkerProcess::Got got = rastmond::WorkerProcess::Got::Nothing;
  while (got == rastmond::WorkerProcess::Got::Nothing && worker.Receive())
    got = worker.Next(reply, text);
  ASSERT_EQ(got, rastmond::WorkerProcess::Got::Reply);
  EXPECT_EQ(text,
            "open=EPERM creat=EPERM socket-inet=EPERM socket-unix=EPERM mmap-exec=EPERM "
            "execve=EPERM fork=EPERM kill-parent=EPERM ptrace-parent=EPERM");
}

}  // namespace
