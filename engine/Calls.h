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
  std::unique_ptr<PageEncoder> encoder;
  OutputFile file;
  std::map<int, std::string> waiting;  // bands that came before their turn
  std::string text;                    // text calls: the page's text
  bool Finished() const { return pending == 0; }
  bool Complete() const { return !failed && shaped && nextBand == bands; }
};

}  // namespace rastmond
