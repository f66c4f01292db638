// The document calls: the text of a list of pages as plain UTF-8 text or as RTF. The workers
// read each page's text; the file is written unseen and named when complete.
#include <cxxabi.h>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "Calls.h"

namespace rastmond {

namespace {

// 1 when the document lets its text be copied, 0 when it forbids it, -1 on error.
int CopyPermitted(pdf_document* pdf) {
  fz_context* ctx = NewContext();
  if (!ctx) return -1;
  volatile int permitted = -1;
  fz_try(ctx) {
    permitted = pdf_has_permission(ctx, pdf, FZ_PERMISSION_COPY) ? 1 : 0;
  }
  fz_catch(ctx) {
    permitted = -1;
  }
  fz_drop_context(ctx);
  return permitted;
}

}  // namespace

int WriteTextFile(const Document& document, const FormatSpec& spec, std::vector<PageRange> ranges,
                  const OutputFolder& folder, const std::string& name, bool replace,
                  const RunLimits& limits, const std::function<bool(CallPage&)>& each, int& error) {
  const bool rtf = spec.kind == FormatSpec::Rtf;
  const int permitted = CopyPermitted(document.pdf);
  if (permitted != 1) return permitted == 0 ? -3 : -1;
  OutputFile out;
  if (!out.Create(folder)) {
    error = out.Error();
    return -1;
  }
  FILE* file = out.File();
  bool ok = !rtf || std::fputs(
                        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"
                        "\\f0\\fs22\n",
                        file) >= 0;
  bool firstPage = true, failed = false;
  const int result = RunPages(
      document, spec, std::move(ranges), folder,
      [&](CallPage& page) {
        if (page.failed) {
          failed = true;
          each(page);
          return false;
        }
        if (!firstPage) page.text.insert(0, rtf ? "\\page\n" : "\f");
        firstPage = false;
        errno = 0;
        if (ok && std::fwrite(page.text.data(), 1, page.text.size(), file) != page.text.size()) {
          ok = false;
          error = errno;
        }
        return each(page);
      },
      limits);
  if (failed) return -1;
  if (result != 0) return result;
  errno = 0;
  if (rtf && ok && std::fputs("}\n", file) < 0) {
    ok = false;
    error = errno;
  }
  if (!ok) return -1;
  if (out.Commit(name, replace)) return 0;
  error = out.Error();
  return -1;
}

}  // namespace rastmond

using namespace rastmond;

namespace {

// "1-3,5,7-9": the ranges in order, clamped to the document; a malformed piece gives nothing.
// Numbers are read in 64 bits and clamped, so no list can overflow or grow with the numbers.
std::vector<PageRange> ParsePageList(const char* list, int pageCount) {
  std::vector<PageRange> ranges;
  const std::string text = list ? list : "";
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(start, end - start);
    start = end + 1;
    const auto number = [](const char* from, const char** after) -> long long {
      if (*from < '0' || *from > '9') return -1;  // digits only, no sign or space
      errno = 0;
      char* stop = nullptr;
      const long long value = std::strtoll(from, &stop, 10);
      *after = stop;
      return errno == ERANGE ? (1LL << 62) : value;
    };
    const char* at = piece.c_str();
    const long long first = number(at, &at);
    long long last = first;
    if (first < 0) continue;
    if (*at == '-') {
      last = number(at + 1, &at);
      if (last < 0) continue;
    }
    if (*at != '\0') continue;
    const long long low = std::max(first, 1LL), high = std::min<long long>(last, pageCount);
    if (low <= high) ranges.push_back({static_cast<int>(low), static_cast<int>(high)});
  }
  return ranges;
}

RASTMOND_LETS_THREADS_UNWIND int WriteText(int handle, const char* pageList, const char* outputFile,
                                           ProgressCallback callback, bool rtf) {
  try {
    const std::shared_ptr<Document> document = FindDocument(handle);
    if (!document || !outputFile || !*outputFile) return -1;
    if (document->needsPassword) return -2;
    FormatSpec spec;
    spec.kind = rtf ? FormatSpec::Rtf : FormatSpec::Text;
    const std::string path = outputFile;
    const std::size_t slash = path.rfind('/');
    OutputFolder folder;
    if (folder.Open(slash == std::string::npos ? "." : path.substr(0, slash + 1)))
      folder.RemoveAbandoned();
    int error = 0;
    // RTF calls back twice per page: as the page comes and once it is written.
    return WriteTextFile(
        *document, spec, ParsePageList(pageList, document->pageCount), folder,
        slash == std::string::npos ? path : path.substr(slash + 1), true, {},
        [&](CallPage& page) {
          if (page.failed) return false;
          if (rtf && callback && callback(0, 0, page.page) == 0) return false;
          return !callback || callback(0, 0, page.page) != 0;
        },
        error);
  } catch (abi::__forced_unwind&) {
    throw;  // a cancelled or exiting thread must go on unwinding
  } catch (...) {
    return -1;
  }
}

}  // namespace

extern "C" {

int PDF2TXT(int handle, const char* pageList, const char* outputFile, int,
            ProgressCallback callback) {
  return WriteText(handle, pageList, outputFile, callback, false);
}

int PDF2RTF(int handle, const char* pageList, const char* outputFile, ProgressCallback callback) {
  return WriteText(handle, pageList, outputFile, callback, true);
}

}  // extern "C"
