// What a run of ostrel-convert is asked to do, read from its command line.
#pragma once

#include <string>
#include <vector>

#include "Rastmond.h"

namespace ostrel {

enum class IfExists { Fail, Skip, Overwrite, Number };
enum class ProgressKind { Auto, Bar, Json, None };

// Pages first..last of a page list; last 0 is the document's last page.
struct PageSpan {
  int first = 1, last = 0;
};

struct Settings {
  std::vector<std::string> inputs;
  bool recursive = false;
  std::string output = ".";
  bool flat = false;
  rastmond::OutputType type = rastmond::OutputType::Jpeg;
  int dpi = 150;
  int longSide = 0;
  int fitWidth = 0, fitHeight = 0;
  std::vector<PageSpan> pages;  // empty: every page
  int quality = 75;
  bool gray = false;
  int compression = 1;
  IfExists ifExists = IfExists::Fail;
  std::string password;
  int jobs = 0;
  int pageSeconds = 60;
  int shardIndex = 0, shardCount = 1;
  ProgressKind progress = ProgressKind::Auto;
  bool info = false;
};

// Reads the command line into `settings`. Returns -1 to go on, or the exit status to end
// with at once (0 after --help or --version, 2 for a usage error, its message on stderr).
int ReadCommandLine(int argc, char** argv, Settings& settings);

// "1,3,5-9,12-" as spans; false for anything else (page 0, a reversed range, a stray sign).
bool ParsePageList(const std::string& text, std::vector<PageSpan>& spans);

}  // namespace ostrel
