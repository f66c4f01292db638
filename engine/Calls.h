// What the engine's calls see of a page the workers have done.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "OutputFile.h"
#include "Worker.h"

namespace rastmond {

// One page of the call, from the moment it is handed out until it is reported.
struct CallPage {
  int page = 0;
  int pending = 0;  // requests sent or queued and not yet done
  bool split = false, shaped = false, failed = false;
  bool texted = false;  // text calls: the page's text has come
  PageShape shape{};
  int bands = 0, nextBand = 0;
  OutputFile file;
  // After the file: destroyed first, so that an encoder that flushes on its way out (libtiff
  // does) still writes into an open file.
  std::unique_ptr<PageEncoder> encoder;
  std::map<int, std::string> waiting;  // bands that came before their turn
  std::string text;                    // text calls: the page's text
  std::string reason;                  // why the page failed, for people
  int error = 0;                       // the errno of a file that could not be written
  std::chrono::steady_clock::time_point started, finished;
  // Marks the page failed; the first reason given is the one kept.
  void Fail(std::string why, int errorNumber = 0) {
    if (!failed || reason.empty()) {
      reason = std::move(why);
      error = errorNumber;
    }
    failed = true;
  }
  bool Finished() const { return pending == 0; }
  bool Complete() const { return !failed && shaped && nextBand == bands; }
};

// The pages of `ranges` as a file each in `folder`, PageFileName(base, ...), named in page
// order as each is done (replacing a file of that name only when `replace`); `each` then gets
// the page (failed, with its reason, if it could not be written) and its path, and answers
// whether to go on.
int WritePageFiles(const Document& document, const FormatSpec& spec, std::vector<PageRange> ranges,
                   const OutputFolder& folder, const std::string& base, bool replace,
                   const RunLimits& limits,
                   const std::function<bool(CallPage&, const std::string& path)>& each);

// The pages of `ranges` joined into one TIFF, `name` in `folder`, which appears only with
// every page in it. `error` gets the errno when the joined file cannot be written.
int WriteJoinedTiff(const Document& document, const FormatSpec& spec, std::vector<PageRange> ranges,
                    const OutputFolder& folder, const std::string& name, bool replace,
                    const RunLimits& limits, const std::function<bool(CallPage&)>& each,
                    int& error);

// The text of the pages of `ranges` (plain or RTF, as `spec` says) into `name` in `folder`,
// written whole or not at all; stops at the first page that fails. -3 when the document
// forbids copying.
int WriteTextFile(const Document& document, const FormatSpec& spec, std::vector<PageRange> ranges,
                  const OutputFolder& folder, const std::string& name, bool replace,
                  const RunLimits& limits, const std::function<bool(CallPage&)>& each, int& error);

// What an image call starts with: its open document, its page range clamped to the document
// and its folder opened as `out`, with the abandoned hidden files removed from it. 0 when the
// call may go on, else its result.
int BeginImageCall(int handle, const char* folder, const char* base, const FormatSpec& spec,
                   int& first, int& last, std::shared_ptr<Document>& document, OutputFolder& out);

}  // namespace rastmond
