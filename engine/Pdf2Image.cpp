// The image calls other than JPEG, and the multi-page TIFF.
#include <cxxabi.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Calls.h"

namespace rastmond {

// The workers' pages are written as unseen single-page files, and in page order their strips
// are copied as they are (no second compression) into the joined file.
int WriteJoinedTiff(const Document& document, const FormatSpec& spec, std::vector<PageRange> ranges,
                    const OutputFolder& folder, const std::string& name, bool replace,
                    const RunLimits& limits, const std::function<bool(CallPage&)>& each,
                    int& error) {
  // Created unseen before any page runs, so a folder that cannot take it ends the call with its
  // errno.
  OutputFile joined;
  if (!joined.Create(folder)) {
    error = joined.Error();
    return -1;
  }
  void* tiff = OpenTiffFd(fileno(joined.File()));
  if (!tiff) return -1;
  int pages = 0;
  bool failed = false;
  const int result = RunPages(
      document, spec, std::move(ranges), folder,
      [&](CallPage& page) {
        // Cleared so a failing flush or append reports its own errno.
        errno = 0;
        // A page is appended only if its worker succeeded and its buffered bytes reached the file
        // first; an earlier failure keeps its own reason.
        if (!page.failed && std::fflush(page.file.File()) == 0 &&
            AppendTiffPage(tiff, fileno(page.file.File())))
          ++pages;
        else
          page.Fail(page.failed ? page.reason : "cannot write the joined file", errno);
        // Any failed page keeps the joined file from being named; later pages still run and are
        // reported.
        if (page.failed) failed = true;
        page.file.Discard();
        return each(page);
      },
      limits);
  errno = 0;
  // Closed on every path, a stop included; a failing close supplies the errno.
  const bool closed = CloseTiff(tiff);
  if (!closed) error = errno;
  if (result == -4) return -4;  // nothing is left of a stopped call
  // The joined file appears only with every page in it.
  if (!closed || failed || pages == 0) return pages == 0 && !failed && closed ? result : -1;
  // Only here is the joined file named, replacing an existing file when replace is set.
  if (joined.Commit(name, replace)) return result;
  error = joined.Error();
  return -1;
}

}  // namespace rastmond

using namespace rastmond;

namespace {

int Plain(FormatSpec::Kind kind, int handle, const char* folder, const char* base, int xdpi,
          int ydpi, int first, int last, ProgressCallback callback) {
  FormatSpec spec;
  spec.kind = kind;
  spec.xdpi = xdpi;
  spec.ydpi = ydpi;
  return RenderPages(handle, folder, base, first, last, callback, spec);
}

// One TIFF holding every page of the range, written unseen and named when complete.
RASTMOND_LETS_THREADS_UNWIND int RenderMultiPage(int handle, const char* folder, const char* base,
                                                 int first, int last, ProgressCallback callback,
                                                 const FormatSpec& spec) {
  try {
    std::shared_ptr<Document> document;
    OutputFolder out;
    // A nonzero result from BeginImageCall is the call's answer; otherwise it has filled document
    // and out.
    if (const int refused = BeginImageCall(handle, folder, base, spec, first, last, document, out))
      return refused;
    int error = 0;
    // The range is one PageRange and an existing file is replaced; a callback answer of 0 stops
    // the run, and with no callback every page goes on.
    return WriteJoinedTiff(
        *document, spec, {{first, last}}, out, DocumentFileName(base, ".tif"), true, {},
        [&](CallPage& page) { return !callback || callback(0, 0, page.page) != 0; }, error);
  } catch (abi::__forced_unwind&) {
    throw;  // a cancelled or exiting thread must go on unwinding
  } catch (...) {
    // Any other exception becomes -1, so none crosses into the C caller.
    return -1;
  }
}

}  // namespace

extern "C" {

int PDF2PNG(int handle, const char* folder, const char* base, int xdpi, int ydpi, int first,
            int last, ProgressCallback callback) {
  return Plain(FormatSpec::Png, handle, folder, base, xdpi, ydpi, first, last, callback);
}

int PDF2BMP(int handle, const char* folder, const char* base, int xdpi, int ydpi, int first,
            int last, ProgressCallback callback) {
  return Plain(FormatSpec::Bmp, handle, folder, base, xdpi, ydpi, first, last, callback);
}

int PDF2TGA(int handle, const char* folder, const char* base, int xdpi, int ydpi, int first,
            int last, ProgressCallback callback) {
  return Plain(FormatSpec::Tga, handle, folder, base, xdpi, ydpi, first, last, callback);
}

int PDF2PCX(int handle, const char* folder, const char* base, int xdpi, int ydpi, int first,
            int last, ProgressCallback callback) {
  return Plain(FormatSpec::Pcx, handle, folder, base, xdpi, ydpi, first, last, callback);
}

int PDF2GIF(int handle, const char* folder, const char* base, int xdpi, int ydpi, int first,
            int last, ProgressCallback callback) {
  return Plain(FormatSpec::Gif, handle, folder, base, xdpi, ydpi, first, last, callback);
}

int PDF2TIF(int handle, const char* folder, const char* base, int xdpi, int ydpi, int first,
            int last, ProgressCallback callback, int compression, int colorDepth, int tiffOption) {
  FormatSpec spec;
  spec.kind = FormatSpec::Tiff;
  spec.compression = compression;
  // colorDepth 8 gives gray; any other value, 24 or 1 alike, gives RGB.
  spec.gray = colorDepth == 8 ? 1 : 0;
  spec.xdpi = xdpi;
  spec.ydpi = ydpi;
  // Only tiffOption 1 joins the pages; 0 or any other value writes a file per page.
  if (tiffOption == 1) return RenderMultiPage(handle, folder, base, first, last, callback, spec);
  return RenderPages(handle, folder, base, first, last, callback, spec);
}

}  // extern "C"
