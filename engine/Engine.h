// Inside the engine: the program's MuPDF context (documents are only opened and counted
// here), the table of open documents, and the calls that hand pages to the workers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "Rastmond.h"

// Marks a function whose catch-all lets forced unwinding (pthread_cancel, pthread_exit) go on
// with `catch (abi::__forced_unwind&) { throw; }`: that exception has no C++ object, which
// UndefinedBehaviorSanitizer's null-reference check would take for a fault.
#define RASTMOND_LETS_THREADS_UNWIND __attribute__((no_sanitize("null")))

namespace rastmond {

// A context for one thread, cloned from the process's base context (shared store and locks)
// and silent: MuPDF's messages never reach stdout or stderr. nullptr when out of memory.
fz_context* NewContext();
// Frees the shared caches when the engine is unloaded (or the process ends), after the last
// document; NewContext fails from then on.
void DropBaseContext();

// Opens the PDF read through `fd` (see DocumentStream.cpp); `fd` stays the caller's. Throws
// MuPDF's errors.
pdf_document* OpenPdf(fz_context* ctx, int fd);

struct Document {
  std::string name;      // the path it was opened by, for the log
  int fd = -1;           // the open file that the program and its workers read
  std::string password;  // and the password the workers open it with
  pdf_document* pdf = nullptr;
  int pageCount = 0;
  bool encrypted = false;           // it has a user password
  bool needsPassword = false;       // ... and it was not given
  std::atomic<bool> closed{false};  // closed while a call still runs on it: the call stops
  ~Document();
};

// The open document of `handle`, or nullptr. Shared, so that a close during a call drops the
// document only when the call is done with it.
std::shared_ptr<Document> FindDocument(int handle);

struct PageShape {
  int width, height, channels;  // channels: 1 gray, 3 RGB
  int xdpi, ydpi;
  int bandRows;  // every band but the last has this many rows
};

// Writes one page. Bands are encoded on any thread in any order; the chunks are then
// appended to the file in band order by one thread at a time. Every method returns false on
// failure.
class PageEncoder {
 public:
  virtual ~PageEncoder() = default;
  virtual bool EncodeBand(int band, const unsigned char* samples, std::ptrdiff_t stride, int rows,
                          std::string& chunk) = 0;
  virtual bool Append(FILE* file, int band, const std::string& chunk) = 0;
  virtual bool Finish(FILE* file) = 0;
};

struct ImageFormat {
  const char* extension;  // ".jpg"
  bool gray;              // render one gray channel instead of RGB
  int maxDimension;       // pages wider or taller than this are skipped
  int bandAlign;          // band heights are a multiple of this
  std::unique_ptr<PageEncoder> (*makeEncoder)(const PageShape& shape, const void* options);
  const void* options;
  // When set, a page this finds free of colour is rendered gray (one channel) even though
  // the format renders RGB.
  bool (*pageIsGray)(fz_context* ctx, fz_display_list* list) = nullptr;
};

struct FormatSpec;
struct CallPage;
class OutputFolder;

// Pages first..last of a page list, 1-based, inclusive.
struct PageRange {
  int first, last;
};

// What a call may set for itself; 0 or nullptr: the engine's settings.
struct RunLimits {
  int workers = 0;
  int pageMilliseconds = 0;
  const std::atomic<bool>* stop = nullptr;  // set: the call ends within a second as stopped
};

// Hands the pages of `ranges` to the workers and gives each one, in order, to `deliver`,
// which answers whether to go on. 0, -1 when a page failed, -4 when `deliver` stopped it.
int RunPages(const Document& document, FormatSpec spec, std::vector<PageRange> ranges,
             const OutputFolder& folder, const std::function<bool(CallPage&)>& deliver,
             const RunLimits& limits = {});

// Renders pages first..last of `handle` into `folder` as files base-N; the call's result.
int RenderPages(int handle, const char* folder, const char* base, int first, int last,
                ProgressCallback callback, const FormatSpec& spec);

// Test and benchmark controls; 0 restores the default.
void SetRenderThreads(int workers);         // default: one worker per core
void SetBandBytes(std::size_t bytes);       // default: 8 MiB of pixels per band
void SetWholePageBytes(std::size_t bytes);  // default: 64 MiB; larger pages are shared out
void SetPageTimeLimit(int seconds);         // default: 60 s for a page (or a range of its bands)
void SetPageTimeLimitMs(int milliseconds);  // the same, in milliseconds

// Tests only (the engine linked into the tests): starts `program` as the page worker from now
// on, "" the build's own; the calling thread's idle workers are ended.
void SetWorkerProgram(const std::string& program);

// The opt-in log (RASTMOND_LOG=<file>): whether it is on, and MuPDF's messages on a page.
bool LogWanted();
void LogPage(const std::string& document, int page, const std::string& messages);

}  // namespace rastmond
