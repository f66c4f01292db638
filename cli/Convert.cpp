// A conversion run: every input is opened and counted first, so that the pages of all inputs
// form one sequence that shards cut the same way on every machine; then each PDF of this
// shard is converted into its own folder, under the names the window gives, with existing
// files handled as --if-exists says.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "Report.h"
#include "Run.h"
#include "Stop.h"

namespace ostrel {

namespace {

struct Planned {
  Input input;
  std::string error;  // why it cannot be converted, if it cannot
  int pageCount = 0;
  std::vector<int> pages;  // the pages asked for, in order
  std::string warning;     // pages asked for that it does not have
  int64_t start = 0;       // the place of its first page in the run's sequence
};

// Errors of the output folder that every later file would meet too: the run stops on them.
bool StopsTheRun(int error) {
  return error == ENOSPC || error == EDQUOT || error == EROFS || error == EACCES || error == EPERM;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string OpenError(const std::string& why, const rastmond::DocumentInfo& info,
                      const Settings& settings) {
  if (!why.empty()) return "cannot open it: " + why;
  if (!info.unlocked)
    return settings.password.empty()
               ? "it needs a password (give it with --password-file or OSTREL_PASSWORD)"
               : "the password does not open it";
  return {};
}

// The pages of `spans` that the document has, each once and in order; the others are named
// in `warning`.
void SelectPages(const std::vector<PageSpan>& spans, Planned& planned) {
  const int count = planned.pageCount;
  if (spans.empty()) {
    for (int page = 1; page <= count; ++page) planned.pages.push_back(page);
    return;
  }
  std::vector<bool> taken(static_cast<std::size_t>(count) + 1, false);
  std::string outside;
  for (const PageSpan& span : spans) {
    const int last = span.last == 0 ? count : span.last;
    for (int page = span.first; page <= std::min(last, count); ++page)
      if (!taken[page]) {
        taken[page] = true;
        planned.pages.push_back(page);
      }
    if (std::max(span.first, count + 1) <= last || (span.last == 0 && span.first > count)) {
      const int from = std::max(span.first, count + 1);
      if (!outside.empty()) outside += ",";
      outside += std::to_string(from);
      if (span.last == 0)
        outside += "-";
      else if (last > from)
        outside.append("-").append(std::to_string(last));
    }
  }
  if (!outside.empty())
    planned.warning = "pages " + outside + " are not in the document (" + std::to_string(count) +
                      (count == 1 ? " page" : " pages") + "); left out";
}

// Threads that convert the documents they are given, in the order given.
class Lanes {
 public:
  Lanes(int threads, std::function<void(const Planned&)> work) : FWork(std::move(work)) {
    for (int i = 0; i < threads; ++i) FThreads.emplace_back([this] { Serve(); });
  }
  ~Lanes() { Close(true); }

  // Waits while every lane is busy and one document already waits.
  void Give(const Planned& planned) {
    std::unique_lock<std::mutex> lock(FMutex);
    FChanged.wait(lock, [&] { return FQueue.size() + FBusy <= FThreads.size(); });
    FQueue.push_back(&planned);
    FChanged.notify_all();
  }

  // Lets the lanes finish (what waits too, unless `dropWaiting`) and joins them.
  void Close(bool dropWaiting) {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      if (dropWaiting) FQueue.clear();
      FClosed = true;
    }
    FChanged.notify_all();
    for (std::thread& thread : FThreads) thread.join();
    FThreads.clear();
  }

 private:
  void Serve() {
    std::unique_lock<std::mutex> lock(FMutex);
    for (;;) {
      FChanged.wait(lock, [&] { return FClosed || !FQueue.empty(); });
      if (FQueue.empty()) return;
      const Planned* planned = FQueue.front();
      FQueue.pop_front();
      ++FBusy;
      lock.unlock();
      FWork(*planned);
      lock.lock();
      --FBusy;
      FChanged.notify_all();
    }
  }

  std::function<void(const Planned&)> FWork;
  std::vector<std::thread> FThreads;
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<const Planned*> FQueue;
  std::size_t FBusy = 0;
  bool FClosed = false;
};

class Run {
 public:
  Run(const Settings& settings, Report& report) : FSettings(settings), FReport(report) {}

  // The exit status.
  int Go(const std::vector<Input>& inputs, const std::vector<Problem>& problems) {
    for (const Problem& problem : problems) FailFile(problem.path, problem.why);
    std::vector<Planned> plan = Plan(inputs);
    if (Stopped()) return 128 + StopSignal();
    FTotal = 0;
    for (Planned& planned : plan) {
      planned.start = FTotal;
      FTotal += static_cast<int64_t>(planned.pages.size());
    }
    int64_t expected = 0;
    for (const Planned& planned : plan) expected += static_cast<int64_t>(Share(planned).size());
    FReport.Expect(expected);
    // The output folder once, so that one that cannot be made is told once.
    std::error_code error;
    if (expected > 0 && !std::filesystem::is_directory(FSettings.output, error)) {
      std::filesystem::create_directories(FSettings.output, error);
      if (error) {
        Fatal(FSettings.output, "cannot make the output folder: " + error.message());
        return FReport.Finish(static_cast<int>(plan.size()));
      }
    }
    ConvertAll(plan);
    if (Stopped()) return 128 + StopSignal();
    return FReport.Finish(static_cast<int>(plan.size()));
  }

 private:
  bool Stopped() const { return StopRequested().load(); }

  std::vector<Planned> Plan(const std::vector<Input>& inputs) {
    std::vector<Planned> plan;
    std::map<std::string, std::string> owners;  // output folder + name -> the PDF writing it
    for (const Input& input : inputs) {
      if (Stopped()) break;
      Planned planned;
      planned.input = input;
      std::string why;
      const int handle = rastmond::OpenDocument(input.path, FSettings.password, why);
      rastmond::DocumentInfo info;
      if (handle > 0 && !rastmond::DescribeDocument(handle, info, false)) why = "cannot read it";
      planned.error = OpenError(why, info, FSettings);
      if (handle > 0) ClosePDF(handle);
      if (planned.error.empty()) {
        planned.pageCount = info.pageCount;
        SelectPages(FSettings.pages, planned);
        const auto [owner, fresh] = owners.emplace(Join(Folder(input), input.stem), input.path);
        if (!fresh) {
          planned.error = "its files would have the names of " + owner->second +
                          "'s files; left out (rename one of them)";
          planned.pages.clear();
        }
      }
      plan.push_back(std::move(planned));
    }
    return plan;
  }

  std::string Folder(const Input& input) const {
    const std::string folder = Join(FSettings.output, input.subfolder);
    return FSettings.flat ? folder : Join(folder, input.stem) + "/";
  }

  int64_t ShardBegin(int shard) const { return FTotal * shard / FSettings.shardCount; }

  // The shard that reports on the place `at` of the sequence (the last for its end).
  int OwnerOf(int64_t at) const {
    for (int shard = 0; shard < FSettings.shardCount; ++shard)
      if (at < ShardBegin(shard + 1)) return shard;
    return FSettings.shardCount - 1;
  }

  bool Owns(const Planned& planned) const { return OwnerOf(planned.start) == FSettings.shardIndex; }

  // This shard's pages of a PDF: its part of the sequence; a one-file type goes whole to the
  // shard of its first page.
  std::vector<int> Share(const Planned& planned) const {
    if (rastmond::OneFilePerDocument(FSettings.type))
      return Owns(planned) ? planned.pages : std::vector<int>{};
    const int64_t begin = ShardBegin(FSettings.shardIndex);
    const int64_t end = ShardBegin(FSettings.shardIndex + 1);
    std::vector<int> pages;
    for (std::size_t i = 0; i < planned.pages.size(); ++i) {
      const int64_t at = planned.start + static_cast<int64_t>(i);
      if (at >= begin && at < end) pages.push_back(planned.pages[i]);
    }
    return pages;
  }

  void FailFile(const std::string& file, const std::string& why) {
    FReport.Page({file, 0, "", PageRecord::Failed, why});
  }

  // A failure that every later file would meet too: the run ends after telling it.
  void Fatal(const std::string& file, const std::string& why) {
    FFatal = true;
    FailFile(file, "stopping: " + why);
  }

  std::vector<std::string> Targets(const Planned& planned, const std::string& folder,
                                   const std::string& base, const std::vector<int>& pages) const {
    const std::string extension = rastmond::ExtensionOf(FSettings.type);
    if (rastmond::OneFilePerDocument(FSettings.type))
      return {Join(folder, rastmond::DocumentFileName(base, extension))};
    std::vector<std::string> targets;
    for (const int page : pages)
      targets.push_back(
          Join(folder, rastmond::PageFileName(base, page, planned.pageCount, extension)));
    return targets;
  }

  // Short documents go to lanes of one worker each, so that a folder of small PDFs keeps
  // every core busy; a document with at least two pages per worker goes to a lane of its own
  // that gives it every worker. The two kinds run side by side (the cores are shared by at
  // most twice their number of workers, and never wait for a document to end).
  void ConvertAll(const std::vector<Planned>& plan) {
    const int jobs = FSettings.jobs > 0
                         ? FSettings.jobs
                         : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (jobs == 1) {
      for (const Planned& planned : plan) Convert(planned, 1);
      return;
    }
    Lanes shortOnes(jobs, [this](const Planned& planned) { Convert(planned, 1); });
    Lanes longOnes(1, [this, jobs](const Planned& planned) { Convert(planned, jobs); });
    for (const Planned& planned : plan) {
      if (Stopped() || FFatal) break;
      const bool isLong = Share(planned).size() >= static_cast<std::size_t>(2 * jobs);
      (isLong ? longOnes : shortOnes).Give(planned);
    }
    const bool drop = Stopped() || FFatal;
    shortOnes.Close(drop);
    longOnes.Close(drop);
  }

  void Convert(const Planned& planned, int workers) {
    if (Stopped() || FFatal) return;
    const std::string& file = planned.input.path;
    if (Owns(planned)) {
      if (!planned.error.empty()) return FailFile(file, planned.error);
      if (!planned.warning.empty()) FReport.Message(file + ": " + planned.warning);
    }
    std::vector<int> pages = Share(planned);
    if (pages.empty()) return;
    const bool oneFile = rastmond::OneFilePerDocument(FSettings.type);
    const std::string folder = Folder(planned.input);
    std::string base = planned.input.stem;
    std::vector<std::string> targets = Targets(planned, folder, base, pages);
    const auto firstExisting = [](const std::vector<std::string>& names) {
      return std::find_if(names.begin(), names.end(), Exists);
    };
    if (const auto existing = firstExisting(targets); existing != targets.end()) {
      switch (FSettings.ifExists) {
        case IfExists::Fail:
          return FailFile(file, *existing +
                                    " exists; nothing was written for this PDF (choose "
                                    "--if-exists skip, overwrite or number)");
        case IfExists::Skip: {
          std::vector<int> left;
          for (std::size_t i = 0; i < pages.size(); ++i) {
            const std::string& target = targets[oneFile ? 0 : i];
            if (Exists(target))
              FReport.Page({file, pages[i], target, PageRecord::Skipped, ""});
            else
              left.push_back(pages[i]);
          }
          pages = std::move(left);
          if (pages.empty()) return;
          break;
        }
        case IfExists::Number:
          // The first numbered name none of whose files exists, as the window does.
          for (int n = 0;; ++n) {
            base = planned.input.stem + "-" + std::to_string(n);
            targets = Targets(planned, folder, base, pages);
            if (firstExisting(targets) == targets.end()) break;
          }
          break;
        case IfExists::Overwrite:
          break;
      }
    }

    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
      const std::string why = "cannot make the folder " + folder + ": " + error.message();
      if (StopsTheRun(error.value())) return Fatal(file, why);
      return FailFile(file, why);
    }
    std::string why;
    const int handle = rastmond::OpenDocument(file, FSettings.password, why);
    if (handle < 0) return FailFile(file, "cannot open it: " + why);

    rastmond::ConvertOptions options;
    options.type = FSettings.type;
    options.dpi = FSettings.dpi;
    options.longSide = FSettings.longSide;
    options.fitWidth = FSettings.fitWidth;
    options.fitHeight = FSettings.fitHeight;
    options.quality = FSettings.quality;
    options.gray = FSettings.gray;
    options.compression = FSettings.compression;
    options.replace = FSettings.ifExists == IfExists::Overwrite;
    options.workers = workers;
    options.pageSeconds = FSettings.pageSeconds;
    options.stop = &StopRequested();

    std::vector<PageRecord> joined;  // one-file types: told once the file is there
    std::string fatal;
    const rastmond::CallResult result = rastmond::ConvertPages(
        handle, folder, base, pages, options, [&](const rastmond::PageOutcome& outcome) {
          PageRecord record{file,           outcome.page,
                            outcome.path,   outcome.done ? PageRecord::Written : PageRecord::Failed,
                            outcome.reason, outcome.milliseconds};
          if (oneFile) {
            joined.push_back(record);
            return outcome.done;
          }
          if (!outcome.done && StopsTheRun(outcome.error)) {
            fatal = "cannot write into " + folder + ": " + std::strerror(outcome.error);
            return false;
          }
          FReport.Page(record);
          return true;
        });
    ClosePDF(handle);
    if (Stopped()) return;
    if (!fatal.empty()) return Fatal(file, fatal);
    // A one-file type's pages are told once the file is there, or is not.
    for (PageRecord& record : joined) {
      if (result.code != 0 && record.status == PageRecord::Written) {
        record.status = PageRecord::Failed;
        record.error = "not written: " +
                       (result.reason.empty() ? std::string("another page failed") : result.reason);
      }
      FReport.Page(record);
    }
    if (result.code == -1 && StopsTheRun(result.error)) return Fatal(file, result.reason);
    if (result.code == -1 && !result.reason.empty() && (!oneFile || joined.empty()))
      return FailFile(file, result.reason);
    if (result.code == -2 || result.code == -3) return FailFile(file, result.reason);
  }

  const Settings& FSettings;
  Report& FReport;
  int64_t FTotal = 0;
  std::atomic<bool> FFatal{false};
};

}  // namespace

int ConvertInputs(const Settings& settings, const std::vector<Input>& inputs,
                  const std::vector<Problem>& problems) {
  Report report(settings.progress);
  Run run(settings, report);
  return run.Go(inputs, problems);
}

}  // namespace ostrel
