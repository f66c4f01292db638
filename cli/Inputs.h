// The PDF files a run converts, from the paths on its command line.
#pragma once

#include <string>
#include <vector>

namespace ostrel {

struct Input {
  std::string path;
  std::string subfolder;  // where under the output folder its folder goes ("" or "a/b/")
  std::string stem;       // its name without the extension: its folder's and files' name
};

// A path on the command line that gives nothing to convert, and why.
struct Problem {
  std::string path, why;
};

// Files as given, and the PDF files (*.pdf, any case) directly in folders (in their subfolders
// too when `recursive`, keeping the subfolders under the output folder), in sorted path
// order, each once. A folder without PDF files adds a message to `problems`.
std::vector<Input> CollectInputs(const std::vector<std::string>& paths, bool recursive,
                                 std::vector<Problem>& problems);

}  // namespace ostrel
