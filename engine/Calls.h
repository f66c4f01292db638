// What the engine's calls see of a page the workers have done.
#pragma once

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
  PageShape shape{};
  int bands = 0, nextBand = 0;
  OutputFile file;
  // After the file: destroyed first, so that an encoder that flushes on its way out (libtiff
  // does) still writes into an open file.
  std::unique_ptr<PageEncoder> encoder;
  std::map<int, std::string> waiting;  // bands that came before their turn
  std::string text;                    // text calls: the page's text
  bool Finished() const { return pending == 0; }
  bool Complete() const { return !failed && shaped && nextBand == bands; }
};

// What an image call starts with: its open document, its page range clamped to the document
// and its folder (ending in "/"), with the hidden files of dead processes removed from it.
// 0 when the call may go on, else its result.
int BeginImageCall(int handle, const char* folder, const char* base, const FormatSpec& spec,
                   int& first, int& last, std::shared_ptr<Document>& document, std::string& dir);

}  // namespace rastmond
