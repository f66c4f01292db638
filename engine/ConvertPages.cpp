// The engine's C++ call: any page list of an open document into any output type, with a
// size in pixels, no file replaced unasked, a stop flag, and each page's outcome.
#include <cxxabi.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "Calls.h"

namespace rastmond {

namespace {

// Each output type's format in the engine.
struct TypeEntry {
  OutputType type;
  FormatSpec::Kind kind;
};
// TiffMulti and Tiff map to the same engine kind; the call tells the joined TIFF apart by
// options.type, not by the spec.
constexpr TypeEntry kTypes[] = {
    {OutputType::Jpeg, FormatSpec::Jpeg}, {OutputType::Png, FormatSpec::Png},
    {OutputType::Tiff, FormatSpec::Tiff}, {OutputType::TiffMulti, FormatSpec::Tiff},
    {OutputType::Gif, FormatSpec::Gif},   {OutputType::Bmp, FormatSpec::Bmp},
    {OutputType::Pcx, FormatSpec::Pcx},   {OutputType::Tga, FormatSpec::Tga},
    {OutputType::Text, FormatSpec::Text}, {OutputType::Rtf, FormatSpec::Rtf},
};

const TypeEntry& EntryOf(OutputType type) {
  for (const TypeEntry& entry : kTypes)
    if (entry.type == type) return entry;
  // A type missing from the table falls back to the first entry, so it is written as JPEG.
  return kTypes[0];
}

FormatSpec SpecOf(const ConvertOptions& options) {
  FormatSpec spec;
  spec.kind = EntryOf(options.type).kind;
  spec.quality = options.quality;
  spec.gray = options.gray ? 1 : 0;
  spec.compression = options.compression;
  // Only kinds ordered before Text (the image kinds) get a resolution; text kinds keep the spec's
  // default dpi.
  if (spec.kind < FormatSpec::Text) spec.xdpi = spec.ydpi = options.dpi;
  // Negative sizes become 0, which the size check in ConvertPages reads as not given.
  spec.longSide = std::max(options.longSide, 0);
  spec.fitWidth = std::max(options.fitWidth, 0);
  spec.fitHeight = std::max(options.fitHeight, 0);
  return spec;
}

// The pages as ranges in the order given, those outside the document left out.
std::vector<PageRange> RangesOf(const std::vector<int>& pages, int pageCount) {
  std::vector<PageRange> ranges;
  for (const int page : pages) {
    if (page < 1 || page > pageCount) continue;
    // Consecutive pages extend the last range, other pages start a new one, so order and
    // duplicates survive: pages {3,4,5,9,4} of an 8-page document give {3-5} and {4-4}, with 9
    // dropped.
    if (!ranges.empty() && ranges.back().last + 1 == page)
      ranges.back().last = page;
    else
      ranges.push_back({page, page});
  }
  return ranges;
}

PageOutcome OutcomeOf(const CallPage& page, const std::string& path) {
  PageOutcome outcome;
  outcome.page = page.page;
  outcome.path = path;
  outcome.done = !page.failed;
  // A failed page that carries no reason still reports a readable one.
  outcome.reason =
      page.reason.empty() && page.failed ? "the page could not be converted" : page.reason;
  outcome.error = page.error;
  // An unset finish time (epoch count 0) means the page never finished, so its time runs to now.
  const auto end =
      page.finished.time_since_epoch().count() ? page.finished : std::chrono::steady_clock::now();
  outcome.milliseconds = std::chrono::duration<double, std::milli>(end - page.started).count();
  return outcome;
}

CallResult Failed(int code, const std::string& reason, int error = 0) {
  return {code, reason, error};
}

std::string CannotWrite(int error) {
  // An error of 0 is reported as EIO, so the message never shows the text for success.
  return std::string("cannot write into the folder: ") + std::strerror(error ? error : EIO);
}

}  // namespace

// Results are -1 for bad input, a closed document or a memory failure, -2 for a password, -3 for
// text copying forbidden, and otherwise the writer's code; an empty page list gives a default
// result.
RASTMOND_LETS_THREADS_UNWIND CallResult ConvertPages(
    int handle, const std::string& folder, const std::string& base, const std::vector<int>& pages,
    const ConvertOptions& options, const std::function<bool(const PageOutcome&)>& onPage) {
  try {
    const std::shared_ptr<Document> document = FindDocument(handle);
    if (!document) return Failed(-1, "the document is not open");
    if (folder.empty() || base.empty()) return Failed(-1, "no folder or name to write to");
    if (document->needsPassword) return Failed(-2, "the document needs a password");
    const FormatSpec spec = SpecOf(options);
    if (spec.kind < FormatSpec::Text && spec.xdpi <= 0 && spec.longSide <= 0 &&
        (spec.fitWidth <= 0 || spec.fitHeight <= 0))
      return Failed(-1, "no size to render at");
    std::vector<PageRange> ranges = RangesOf(pages, document->pageCount);
    // Nothing is written and onPage is never called when no page lies inside the document.
    if (ranges.empty()) return {};
    // Every file of the call goes into the folder as it is now, whatever becomes of its path.
    OutputFolder out;
    // A folder that fails to open is not an error here; for page files the probe below catches it.
    if (out.Open(folder)) out.RemoveAbandoned();
    const RunLimits limits{options.workers,
                           std::clamp(options.pageSeconds, 0, INT_MAX / 1000) * 1000, options.stop};
    const std::string name = DocumentFileName(
        base, options.extension.empty() ? ExtensionOf(options.type) : options.extension);
    const std::string joined = out.Path() + name;
    // Without onPage every page answers true, so the call runs to its end unless the stop flag
    // ends it.
    const auto report = [&](CallPage& page, const std::string& path) {
      return !onPage || onPage(OutcomeOf(page, path));
    };
    const bool text = options.type == OutputType::Text || options.type == OutputType::Rtf;
    int code = 0, error = 0;
    if (text) {
      code = WriteTextFile(
          *document, spec, std::move(ranges), out, name, options.replace, limits,
          [&](CallPage& page) { return report(page, joined); }, error);
      if (code == -3) return Failed(-3, "the document forbids copying its text");
    } else if (options.type == OutputType::TiffMulti) {
      code = WriteJoinedTiff(
          *document, spec, std::move(ranges), out, name, options.replace, limits,
          [&](CallPage& page) { return report(page, joined); }, error);
    } else {
      // A folder that cannot take files fails the call before any page is rendered.
      OutputFile probe;
      if (!probe.Create(out)) return Failed(-1, CannotWrite(probe.Error()), probe.Error());
      probe.Discard();
      code = WritePageFiles(*document, spec, std::move(ranges), out, base, options.replace, limits,
                            report);
    }
    // EEXIST means the single output file existed and replace was not asked for.
    if (error == EEXIST) return Failed(code, "the file " + joined + " exists", error);
    if (error) return Failed(code, CannotWrite(error), error);
    return {code, {}, 0};
  } catch (abi::__forced_unwind&) {
    throw;  // a cancelled or exiting thread must go on unwinding
  } catch (...) {
    return Failed(-1, "out of memory");
  }
}

}  // namespace rastmond
