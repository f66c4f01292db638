// The program's side of a call: it hands pages to the workers (one per core), gathers what
// they reply, writes each page's file unseen as its bands arrive, and in page order gives
// finished files their names and calls back. It interprets no page content itself and runs
// no threads. A call that runs to its end keeps its workers, idle, for the thread's next
// call; a stop ends them all, and a crash or a page over its time limit costs only the worker
// it happens in.
#include <poll.h>

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <thread>

#include "Calls.h"
#include "Workers.h"

namespace rastmond {

namespace {

std::atomic<int> workerCount{0};
std::atomic<std::size_t> bandBytes{0};
std::atomic<std::size_t> wholeBytes{0};
std::atomic<int> pageMilliseconds{0};
constexpr int kDefaultPageMilliseconds = 60000;
constexpr int kBandsPerRange = 4;  // a large page's bands are handed out this many at a time
constexpr std::size_t kDepth = 2;  // requests a worker holds: the one in hand and the next
constexpr char kMalformed[] = "the page's worker gave a malformed answer";

int WorkerCount(int requested) {
  const int chosen = requested > 0 ? requested : workerCount.load();
  if (chosen > 0) return chosen;
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// What the worker's Failed reply says: its code, then MuPDF's message.
std::string FaultText(const std::string& data) {
  PageFault fault = PageFault::Damaged;
  if (data.size() >= sizeof fault) std::memcpy(&fault, data.data(), sizeof fault);
  switch (fault) {
    case PageFault::TooLarge:
      return "the page is too large for the output type at this size";
    case PageFault::Encoding:
      return "the page could not be encoded";
    default:
      break;
  }
  // The message comes from the process that reads the document: only printable text of it.
  std::string message;
  for (std::size_t i = sizeof fault; i < data.size() && message.size() < 200; ++i)
    message += data[i] >= 0x20 && data[i] < 0x7F ? data[i] : '?';
  return message.empty() ? "the page is damaged" : "the page is damaged: " + message;
}

std::string WriteError(int error) {
  return std::string("cannot write the file: ") + std::strerror(error ? error : EIO);
}

std::string Duration(int milliseconds) {
  return milliseconds % 1000 == 0 ? std::to_string(milliseconds / 1000) + " s"
                                  : std::to_string(milliseconds) + " ms";
}

}  // namespace

class Call {
 public:
  Call(const Document& document, const FormatSpec& spec, std::vector<PageRange> ranges,
       const OutputFolder& folder, const RunLimits& limits)
      : FLimits(limits),
        FDocument(document),
        FSpec(spec),
        FFormat(FormatOf(spec, FStorage)),
        FRanges(std::move(ranges)),
        FFolder(folder),
        FWorkers(WorkerCount(limits.workers)),  // each started when it is first given work
        FUsable(FWorkers.size(), true),
        FAhead(kBandsPerRange * static_cast<int>(kDepth * FWorkers.size())) {}

  // Runs the call; `deliver` reports the next page in order and answers whether to go on.
  // The result: 0, -1 when a page failed, -4 when stopped.
  int Run(const std::function<bool(CallPage&)>& deliver) {
    FLimitMs = FLimits.pageMilliseconds > 0  ? FLimits.pageMilliseconds
               : pageMilliseconds.load() > 0 ? pageMilliseconds.load()
                                             : kDefaultPageMilliseconds;
    const std::size_t window = 2 * FWorkers.size() + 2;
    bool failed = false;
    for (;;) {
      HandOut(window);
      // Report what is finished, in order.
      while (!FPages.empty() && FPages.begin()->first == FReported &&
             FPages.begin()->second.Finished()) {
        CallPage& page = FPages.begin()->second;
        if (page.failed) failed = true;
        const auto before = std::chrono::steady_clock::now();
        const bool go = deliver(page);
        // The caller's time (a pause waits in there) is not the workers': their pages' clocks
        // stand still meanwhile.
        const auto spent = std::chrono::steady_clock::now() - before;
        for (WorkerProcess& worker : FWorkers) worker.since += spent;
        FPages.erase(FPages.begin());
        ++FReported;
        if (!go) {
          EndWorkers();
          return -4;
        }
      }
      if (FReported == FHandedOut && !NextPage(false)) break;
      Wait();
      // Closed from another thread, or asked to stop: the call ends as stopped.
      if (FDocument.closed || (FLimits.stop && FLimits.stop->load())) {
        EndWorkers();
        return -4;
      }
    }
    KeepWorkers();
    return failed ? -1 : 0;
  }

 private:
  using Queued = std::pair<int64_t, Request>;  // a request for the page of that ordinal

  // The next page of the call's ranges (advancing when `take`), or 0 when there is none.
  int NextPage(bool take) {
    while (FRange < FRanges.size()) {
      const PageRange& r = FRanges[FRange];
      const int64_t page = int64_t(r.first) + FOffset;
      if (page > r.last) {
        ++FRange;
        FOffset = 0;
        continue;
      }
      if (take) ++FOffset;
      return static_cast<int>(page);
    }
    return 0;
  }

  // Gives every worker a request in hand and one waiting behind it, so that no worker waits
  // for the program between two pages.
  void HandOut(std::size_t window) {
    for (std::size_t depth = 1; depth <= kDepth; ++depth)
      for (std::size_t i = 0; i < FWorkers.size(); ++i)
        if (FUsable[i] && FInFlight[&FWorkers[i]].size() < depth && !HandOutTo(i, window)) return;
  }

  // The first queued request that may go out now, taken from the queue. A large page's band
  // ranges go out only so far ahead of the band the page's file waits for, so that the bands
  // held back for their turn stay few whatever the page's size.
  bool TakeQueued(Queued& taken) {
    for (auto it = FQueue.begin(); it != FQueue.end();) {
      CallPage& page = FPages.at(it->first);
      if (page.failed) {  // nothing more of it is needed
        --page.pending;
        it = FQueue.erase(it);
        continue;
      }
      if (it->second.kind == Request::Bands && it->second.firstBand >= page.nextBand + FAhead) {
        ++it;
        continue;
      }
      taken = *it;
      FQueue.erase(it);
      return true;
    }
    return false;
  }

  // False when there is nothing to hand out now.
  bool HandOutTo(std::size_t slot, std::size_t window) {
    WorkerProcess& worker = FWorkers[slot];
    Queued queued;
    if (!TakeQueued(queued)) {
      if (FPages.size() >= window) return false;
      const int next = NextPage(true);
      if (next == 0) return false;
      queued.first = FHandedOut++;
      CallPage& page = FPages[queued.first];
      page.page = next;
      page.pending = 1;
      page.started = std::chrono::steady_clock::now();
      queued.second.kind = FSpec.kind >= FormatSpec::Text ? Request::Text : Request::Page;
      queued.second.page = next;
    }
    queued.second.tag = static_cast<int32_t>(queued.first & 0x7FFFFFFF);
    CallPage& page = FPages.at(queued.first);
    if (!Ready(worker) || !worker.Send(queued.second)) {
      const int error = errno;
      // A worker that had pages in hand has ended (a crash of the page it was doing): that
      // page is lost and this request goes to a new worker. A worker that cannot be started
      // while others run leaves the call with fewer workers; with none at all, the page fails.
      const bool wasWorking = !FInFlight[&worker].empty();
      LoseRequest(worker, WorkerEnded(worker));
      if (wasWorking) {
        FQueue.push_front(queued);
      } else if (AnyRunning()) {
        FUsable[slot] = false;
        FQueue.push_front(queued);
      } else {
        page.Fail(std::string("no page worker could be started: ") +
                  std::strerror(error ? error : EAGAIN));
        --page.pending;
      }
      return true;
    }
    auto& inFlight = FInFlight[&worker];
    if (inFlight.empty()) worker.since = std::chrono::steady_clock::now();
    inFlight.push_back(queued);
    return true;
  }

  bool AnyRunning() const {
    for (std::size_t i = 0; i < FWorkers.size(); ++i)
      if (FUsable[i] && FWorkers[i].Running()) return true;
    return false;
  }

  // Gives `worker` the call's document: it has it already, or it is an idle worker of this
  // thread's earlier calls, or a new one. False when no worker can be started.
  bool Ready(WorkerProcess& worker) {
    if (worker.Running() && worker.opened) return true;
    if (!worker.Running() && !TakeIdleWorker(worker) && !worker.Start()) return false;
    if (worker.Open(FDocument.fd, FDocument.password, FSpec)) return true;
    worker.Kill();  // an idle worker that has ended since: a new one
    return worker.Start() && worker.Open(FDocument.fd, FDocument.password, FSpec);
  }

  // Waits for replies; a worker that ends, answers what no worker says, or holds a request
  // longer than the limit costs its request's page.
  void Wait() {
    std::vector<pollfd> fds;
    std::vector<WorkerProcess*> owners;
    const auto limit = std::chrono::milliseconds(FLimitMs);
    auto now = std::chrono::steady_clock::now();
    int timeout = 100;  // a close from another thread is seen this soon
    for (WorkerProcess& worker : FWorkers) {
      if (FInFlight[&worker].empty()) continue;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(worker.since + limit - now);
      timeout = std::clamp(static_cast<int>(left.count()) + 1, 0, timeout);
      fds.push_back({worker.ReplyFd(), POLLIN, 0});
      owners.push_back(&worker);
    }
    if (fds.empty()) return;
    if (poll(fds.data(), fds.size(), timeout) > 0) {
      for (std::size_t i = 0; i < fds.size(); ++i)
        if (fds[i].revents) Read(*owners[i]);
    }
    // Judged after reading what the workers have sent: a page done in time is never lost.
    now = std::chrono::steady_clock::now();
    for (WorkerProcess& worker : FWorkers)
      if (!FInFlight[&worker].empty() && now - worker.since > limit)
        LoseRequest(worker, "the page took longer than its time limit of " + Duration(FLimitMs));
  }

  void Read(WorkerProcess& worker) {
    if (!worker.Receive()) {
      LoseRequest(worker, WorkerEnded(worker));
      return;
    }
    Reply reply;
    std::string data;
    while (!FInFlight[&worker].empty()) {
      const WorkerProcess::Got got = worker.Next(reply, data);
      if (got == WorkerProcess::Got::Nothing) break;
      if (got == WorkerProcess::Got::Broken || !Take(worker, reply, data)) {
        LoseRequest(worker, kMalformed);
        break;
      }
    }
  }

  // Why the worker's page was lost when its channel broke: how the worker ended.
  static std::string WorkerEnded(WorkerProcess& worker) {
    worker.Kill();
    return worker.HowItEnded().empty()
               ? std::string("the page's worker ended (it crashed or ran out of memory)")
               : "the page's worker ended (" + worker.HowItEnded() + ")";
  }

  // The worker has ended (or is ended now): the request it was working on costs its page
  // (for `why`); the ones waiting behind it go back to be handed out again.
  void LoseRequest(WorkerProcess& worker, const std::string& why) {
    worker.Kill();  // a new one starts when there is work
    auto& inFlight = FInFlight[&worker];
    if (!inFlight.empty()) {
      CallPage& page = FPages.at(inFlight.front().first);
      page.Fail(why);
      --page.pending;
      page.finished = std::chrono::steady_clock::now();
      inFlight.pop_front();
    }
    for (auto it = inFlight.rbegin(); it != inFlight.rend(); ++it) FQueue.push_front(*it);
    inFlight.clear();
  }

  // Whether `shape` is one this call's worker can have measured.
  bool Plausible(const PageShape& shape) const {
    return shape.width > 0 && shape.height > 0 && shape.width <= FFormat.maxDimension &&
           shape.height <= FFormat.maxDimension &&
           (shape.channels == 1 || (shape.channels == 3 && !FFormat.gray)) && shape.xdpi > 0 &&
           shape.ydpi > 0 && shape.bandRows > 0 && shape.bandRows <= shape.height;
  }

  // Takes one reply to the request in hand; false when it is not an answer to that request.
  bool Take(WorkerProcess& worker, const Reply& reply, std::string& data) {
    const auto& [ordinal, request] = FInFlight[&worker].front();
    if (reply.tag != request.tag || reply.page != request.page) return false;
    CallPage& page = FPages.at(ordinal);
    switch (reply.kind) {
      case Reply::Shape:
        if (request.kind != Request::Page || page.shaped || data.size() != sizeof(PageShape) ||
            (reply.band != 0 && reply.band != 1))
          return false;
        std::memcpy(&page.shape, data.data(), sizeof(PageShape));
        if (!Plausible(page.shape)) return false;
        page.shaped = true;
        page.split = reply.band == 1;
        page.bands = (page.shape.height + page.shape.bandRows - 1) / page.shape.bandRows;
        page.encoder = FFormat.makeEncoder(page.shape, FFormat.options);
        if (page.split) {
          for (int first = 0; first < page.bands; first += kBandsPerRange) {
            Request range;
            range.kind = Request::Bands;
            range.page = page.page;
            range.firstBand = first;
            range.lastBand = std::min(first + kBandsPerRange, page.bands) - 1;
            FQueue.push_back({ordinal, range});
            ++page.pending;
          }
        }
        return true;
      case Reply::Band: {
        const bool inRange = request.kind == Request::Page ? !page.split
                                                           : request.kind == Request::Bands &&
                                                                 reply.band >= request.firstBand &&
                                                                 reply.band <= request.lastBand;
        if (!page.shaped || !inRange || reply.band < page.nextBand || reply.band >= page.bands ||
            page.waiting.count(reply.band))
          return false;
        if (!page.failed) {
          page.waiting[reply.band] = std::move(data);
          WriteBands(page);
        }
        return true;
      }
      case Reply::Chars:
        if (request.kind != Request::Text || page.texted) return false;
        page.texted = true;
        page.text = std::move(data);
        return true;
      case Reply::Failed:
        page.Fail(FaultText(data));
        return true;
      case Reply::Log:
        LogPage(FDocument.name, page.page, data);
        return true;
      case Reply::Done:
        FInFlight[&worker].pop_front();
        worker.since = std::chrono::steady_clock::now();  // the next request starts
        --page.pending;
        if (!page.Finished()) return true;
        page.finished = worker.since;
        if (FSpec.kind >= FormatSpec::Text) {
          if (!page.texted && !page.failed)
            page.Fail("the page's worker gave an incomplete answer");
          return true;
        }
        if (page.Complete()) {
          errno = 0;
          if (!page.encoder->Finish(page.file.File())) page.Fail(WriteError(errno), errno);
        } else {
          page.Fail("the page's worker gave an incomplete answer");
        }
        return true;
      default:
        return false;
    }
  }

  // Appends the bands that are next in turn to the page's unseen file.
  void WriteBands(CallPage& page) {
    for (auto it = page.waiting.find(page.nextBand); it != page.waiting.end();
         it = page.waiting.find(page.nextBand)) {
      if (page.nextBand == 0 && !page.file.Create(FFolder)) {
        page.Fail(WriteError(page.file.Error()), page.file.Error());
        page.waiting.clear();
        return;
      }
      errno = 0;
      if (!page.encoder->Append(page.file.File(), page.nextBand, it->second)) {
        page.Fail(WriteError(errno), errno);
        page.waiting.clear();
        return;
      }
      page.waiting.erase(it);
      ++page.nextBand;
    }
  }

  void EndWorkers() {
    for (WorkerProcess& worker : FWorkers) worker.Kill();
  }

  // A call that ran to its end keeps its workers, idle, for the thread's next call.
  void KeepWorkers() {
    for (WorkerProcess& worker : FWorkers)
      if (FInFlight[&worker].empty() && worker.opened)
        KeepIdleWorker(worker, FWorkers.size());
      else
        worker.Kill();
  }

  const RunLimits FLimits;
  int FLimitMs = kDefaultPageMilliseconds;
  const Document& FDocument;
  const FormatSpec FSpec;
  FormatStorage FStorage;
  const ImageFormat FFormat;
  const std::vector<PageRange> FRanges;
  const OutputFolder& FFolder;
  std::vector<WorkerProcess> FWorkers;
  std::vector<bool> FUsable;  // false: its worker could not be started in this call
  const int FAhead;           // how many bands past the awaited one may be asked for
  std::map<WorkerProcess*, std::deque<Queued>> FInFlight;
  std::map<int64_t, CallPage> FPages;  // handed out and not yet reported, by ordinal
  std::deque<Queued> FQueue;
  std::size_t FRange = 0;
  int64_t FOffset = 0, FHandedOut = 0, FReported = 0;
};

void SetRenderThreads(int threads) {
  workerCount = std::max(0, threads);
}
void SetBandBytes(std::size_t bytes) {
  bandBytes = bytes;
}
void SetWholePageBytes(std::size_t bytes) {
  wholeBytes = bytes;
}
void SetPageTimeLimit(int seconds) {
  pageMilliseconds = std::clamp(seconds, 0, INT_MAX / 1000) * 1000;
}
void SetPageTimeLimitMs(int milliseconds) {
  pageMilliseconds = std::max(0, milliseconds);
}

int RunPages(const Document& document, FormatSpec spec, std::vector<PageRange> ranges,
             const OutputFolder& folder, const std::function<bool(CallPage&)>& deliver,
             const RunLimits& limits) {
  spec.bandBytes = static_cast<int64_t>(bandBytes.load());
  spec.wholeBytes = static_cast<int64_t>(wholeBytes.load());
  spec.log = LogWanted() ? 1 : 0;
  Call call(document, spec, std::move(ranges), folder, limits);
  return call.Run(deliver);
}

int BeginImageCall(int handle, const char* folder, const char* base, const FormatSpec& spec,
                   int& first, int& last, std::shared_ptr<Document>& document, OutputFolder& out) {
  document = FindDocument(handle);
  if (!document || !folder || !*folder || !base || !*base || spec.xdpi <= 0 || spec.ydpi <= 0)
    return -1;
  if (document->needsPassword) return -2;
  first = std::max(first, 1);
  last = std::min(last, document->pageCount);
  // A folder that cannot be opened fails the call when its first file is created.
  if (out.Open(folder)) out.RemoveAbandoned();
  return 0;
}

int WritePageFiles(const Document& document, const FormatSpec& spec, std::vector<PageRange> ranges,
                   const OutputFolder& folder, const std::string& base, bool replace,
                   const RunLimits& limits,
                   const std::function<bool(CallPage&, const std::string& path)>& each) {
  FormatStorage storage;
  const ImageFormat format = FormatOf(spec, storage);
  bool failed = false;
  const int result = RunPages(
      document, spec, std::move(ranges), folder,
      [&](CallPage& page) {
        const std::string name =
            PageFileName(base, page.page, document.pageCount, format.extension);
        if (!page.failed && !page.file.Commit(name, replace)) {
          const int error = page.file.Error();
          page.Fail(error == EEXIST ? "the file exists" : WriteError(error), error);
        }
        if (page.failed) failed = true;
        return each(page, folder.Path() + name);
      },
      limits);
  return result == 0 && failed ? -1 : result;
}

RASTMOND_LETS_THREADS_UNWIND int RenderPages(int handle, const char* folder, const char* base,
                                             int first, int last, ProgressCallback callback,
                                             const FormatSpec& spec) {
  try {
    std::shared_ptr<Document> document;
    OutputFolder out;
    if (const int refused = BeginImageCall(handle, folder, base, spec, first, last, document, out))
      return refused;
    if (first > last) return 0;
    OutputFile probe;
    if (!probe.Create(out)) return -1;
    probe.Discard();
    return WritePageFiles(*document, spec, {{first, last}}, out, base, true, {},
                          [&](CallPage& page, const std::string&) {
                            return !callback || callback(0, 0, page.page) != 0;
                          });
  } catch (abi::__forced_unwind&) {
    throw;  // the thread is being cancelled or is exiting: it must go on unwinding
  } catch (...) {
    return -1;
  }
}

}  // namespace rastmond
