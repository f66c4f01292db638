/*
 * A fake of the engine's C calls and of ConvertPages that renders nothing: it logs each call with
 * its arguments and plays back results that tests script in advance. Tests can map a path to a
 * handle, queue the codes conversions return in turn, mark pages or whole ConvertPages calls as
 * failed, and hook in code to run before each page. Each conversion logs itself, then walks its
 * pages through the progress callback, which can stop the walk. FakeReset empties the log and
 * every script and restarts handles at 1.
 */
#include "FakeEngine.h"

#include <deque>
#include <map>
#include <mutex>

#include "Rastmond.h"

namespace {
// Guards the call log and the scripted tables below.
std::mutex mutex;
std::vector<FakeCall> calls;
std::map<std::string, int> openResults;
std::deque<int> renderResults;
std::function<void(int)> beforePage;
std::map<int, std::pair<std::string, int>> pageFailures;
// Whole-call failures, used up one per ConvertPages call before any page is walked.
std::deque<rastmond::CallResult> callFailures;
// Handle for the next path with no scripted handle: 1, then 2, and so on.
int nextHandle = 1;

// Null strings are stored as empty strings.
FakeCall Call(const char* function, int handle, const char* path = nullptr,
              const char* base = nullptr) {
  FakeCall call;
  call.function = function;
  call.handle = handle;
  call.path = path ? path : "";
  call.base = base ? base : "";
  return call;
}

void Record(const FakeCall& call) {
  std::lock_guard<std::mutex> lock(mutex);
  calls.push_back(call);
}

// With the queue empty every conversion returns 0.
int NextResult() {
  std::lock_guard<std::mutex> lock(mutex);
  if (renderResults.empty()) return 0;
  const int result = renderResults.front();
  renderResults.pop_front();
  return result;
}

// Reports `pages` (each `times` times) and returns the scripted result, or -4 when stopped.
int Report(const std::vector<int>& pages, int times, ProgressCallback callback) {
  for (const int page : pages)
    for (int i = 0; i < times; ++i) {
      if (beforePage) beforePage(page);
      // A stopped call still pops its scripted code, so later calls stay in step with the queue:
      // with results {5, 7}, a first call stopped at once returns -4 and drops 5, and the next
      // returns 7.
      if (callback && callback(0, 0, page) == 0) {
        NextResult();
        return -4;
      }
    }
  return NextResult();
}

// Inclusive; first greater than last gives no pages.
std::vector<int> Range(int first, int last) {
  std::vector<int> pages;
  for (int p = first; p <= last; ++p) pages.push_back(p);
  return pages;
}

// `extra` holds the format's own integers, such as {quality, gray} for JPEG.
int Image(const char* name, int handle, const char* folder, const char* base, int xdpi, int ydpi,
          int first, int last, ProgressCallback callback, std::vector<int> extra) {
  FakeCall call = Call(name, handle, folder, base);
  call.xdpi = xdpi;
  call.ydpi = ydpi;
  call.first = first;
  call.last = last;
  call.extra = std::move(extra);
  Record(call);
  return Report(Range(first, last), 1, callback);
}

// The pages of a list such as "1-3,5".
std::vector<int> Pages(const std::string& list) {
  std::vector<int> pages;
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    const std::string piece = list.substr(at, end - at);
    const std::size_t dash = piece.find('-');
    // std::stoi reads the digits before any dash: "1-3,5" gives 1, 2, 3 from "1-3", then 5.
    const int first = std::stoi(piece);
    const int last = dash == std::string::npos ? first : std::stoi(piece.substr(dash + 1));
    for (int p = first; p <= last; ++p) pages.push_back(p);
    // Steps past the comma; after the last piece this goes one past the end, which ends the loop.
    at = end + 1;
  }
  return pages;
}
}  // namespace

void FakeReset() {
  std::lock_guard<std::mutex> lock(mutex);
  calls.clear();
  openResults.clear();
  renderResults.clear();
  beforePage = nullptr;
  pageFailures.clear();
  callFailures.clear();
  nextHandle = 1;
}

std::vector<FakeCall> FakeCalls() {
  std::lock_guard<std::mutex> lock(mutex);
  return calls;
}

std::vector<std::string> FakeCallNames() {
  std::vector<std::string> names;
  for (const FakeCall& call : FakeCalls()) names.push_back(call.function);
  return names;
}

void FakeOpenResult(const std::string& path, int handle) {
  std::lock_guard<std::mutex> lock(mutex);
  openResults[path] = handle;
}

void FakeRenderResults(const std::vector<int>& results) {
  std::lock_guard<std::mutex> lock(mutex);
  renderResults.assign(results.begin(), results.end());
}

void FakeBeforePage(std::function<void(int)> hook) {
  beforePage = std::move(hook);
}

void FakePageFailure(int page, const std::string& reason, int error) {
  std::lock_guard<std::mutex> lock(mutex);
  pageFailures[page] = {reason, error};
}

void FakeCallFailure(int code, const std::string& reason, int error) {
  std::lock_guard<std::mutex> lock(mutex);
  callFailures.push_back({code, reason, error});
}

namespace rastmond {

CallResult ConvertPages(int handle, const std::string& folder, const std::string& base,
                        const std::vector<int>& pages, const ConvertOptions& options,
                        const std::function<bool(const PageOutcome&)>& onPage) {
  FakeCall call = Call("ConvertPages", handle, folder.c_str(), base.c_str());
  call.xdpi = call.ydpi = options.dpi;
  call.first = pages.empty() ? 0 : pages.front();
  call.last = pages.empty() ? 0 : pages.back();
  call.pages = pages;
  call.options = options;
  // Only the logged copy loses its stop pointer, so the log does not point at the caller's flag.
  call.options.stop = nullptr;
  Record(call);
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Returns without reporting pages and without popping a render result.
    if (!callFailures.empty()) {
      const CallResult failure = callFailures.front();
      callFailures.pop_front();
      return failure;
    }
  }
  bool failed = false;
  // An explicit extension wins over the type's own, such as ".notes" for Text.
  const std::string extension =
      options.extension.empty() ? ExtensionOf(options.type) : options.extension;
  for (const int page : pages) {
    // Unlike a stop from onPage, a stop through the flag does not pop a render result.
    if (options.stop && *options.stop) return {-4, {}, 0};
    if (beforePage) beforePage(page);
    PageOutcome outcome;
    outcome.page = page;
    // The folder is prefixed exactly as given, with no separator added; page numbers are padded to
    // the width of the last page in the list, so pages 1 to 12 give "-01".
    outcome.path = folder + (OneFilePerDocument(options.type)
                                 ? DocumentFileName(base, extension)
                                 : PageFileName(base, page, pages.back(), extension));
    outcome.done = true;
    {
      std::lock_guard<std::mutex> lock(mutex);
      const auto failure = pageFailures.find(page);
      if (failure != pageFailures.end()) {
        outcome.done = false;
        outcome.reason = failure->second.first;
        outcome.error = failure->second.second;
        failed = true;
      }
    }
    if (onPage && !onPage(outcome)) {
      NextResult();
      return {-4, {}, 0};
    }
  }
  const int scripted = NextResult();
  // A failed page turns a scripted 0 into -1, while a nonzero scripted code is returned as it is:
  // with page 2 failed and the queue empty, the result is -1.
  return {scripted == 0 && failed ? -1 : scripted, {}, 0};
}

}  // namespace rastmond

extern "C" {

int SetRCPath(const char* folder) {
  Record(Call("SetRCPath", 0, folder));
  return 0;
}

int OpenPDF(const char* path, int) {
  int handle;
  {
    std::lock_guard<std::mutex> lock(mutex);
    const auto scripted = openResults.find(path ? path : "");
    // A scripted handle does not advance nextHandle.
    handle = scripted != openResults.end() ? scripted->second : nextHandle++;
  }
  Record(Call("OpenPDF", handle, path));
  return handle;
}

// Every handle reports one page.
int GetPageCount(int handle) {
  Record(Call("GetPageCount", handle));
  return 1;
}

int ClosePDF(int handle) {
  Record(Call("ClosePDF", handle));
  return 0;
}

int PDF2JPG(int h, const char* folder, const char* base, int x, int y, int first, int last,
            ProgressCallback cb, int quality, int gray) {
  return Image("PDF2JPG", h, folder, base, x, y, first, last, cb, {quality, gray});
}
int PDF2TIF(int h, const char* folder, const char* base, int x, int y, int first, int last,
            ProgressCallback cb, int compression, int depth, int option) {
  return Image("PDF2TIF", h, folder, base, x, y, first, last, cb, {compression, depth, option});
}
int PDF2PNG(int h, const char* f, const char* b, int x, int y, int first, int last,
            ProgressCallback cb) {
  return Image("PDF2PNG", h, f, b, x, y, first, last, cb, {});
}
int PDF2GIF(int h, const char* f, const char* b, int x, int y, int first, int last,
            ProgressCallback cb) {
  return Image("PDF2GIF", h, f, b, x, y, first, last, cb, {});
}
int PDF2BMP(int h, const char* f, const char* b, int x, int y, int first, int last,
            ProgressCallback cb) {
  return Image("PDF2BMP", h, f, b, x, y, first, last, cb, {});
}
int PDF2PCX(int h, const char* f, const char* b, int x, int y, int first, int last,
            ProgressCallback cb) {
  return Image("PDF2PCX", h, f, b, x, y, first, last, cb, {});
}
int PDF2TGA(int h, const char* f, const char* b, int x, int y, int first, int last,
            ProgressCallback cb) {
  return Image("PDF2TGA", h, f, b, x, y, first, last, cb, {});
}
int PDF2TXT(int h, const char* pages, const char* out, int, ProgressCallback cb) {
  // The page list goes in the call's base field and the output file in its path field.
  Record(Call("PDF2TXT", h, out, pages));
  return Report(Pages(pages ? pages : ""), 1, cb);
}
int PDF2RTF(int h, const char* pages, const char* out, ProgressCallback cb) {
  Record(Call("PDF2RTF", h, out, pages));
  // Each page is reported twice, so for "1-2" the callback sees 1, 1, 2, 2.
  return Report(Pages(pages ? pages : ""), 2, cb);
}
}
