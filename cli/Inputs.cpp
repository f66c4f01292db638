/*
 * Turns the command-line paths into Input records. A path that is not a folder is taken as given,
 * whatever its name. A folder is walked, with its subfolders when `recursive`, for regular files
 * whose extension is .pdf in any case; each is recorded with the subfolder it sits in, relative to
 * the given folder, and with its stem. A folder that cannot be read, or that yields no PDF, adds a
 * Problem. The result is sorted by path string with repeats removed.
 */
#include "Inputs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace ostrel {

namespace {

bool IsPdfName(const fs::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".pdf";
}

// The name without its last extension, as the window names its output.
std::string StemOf(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  const std::size_t dot = name.rfind('.');
  // A leading dot is not taken as an extension: ".pdf" keeps ".pdf" as its stem, while "a.b.pdf"
  // gives "a.b".
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool IsRegularFile(const fs::directory_entry& entry) {
  std::error_code error;
  // With the error_code overload, an entry whose status cannot be read counts as not a regular
  // file instead of throwing.
  return entry.is_regular_file(error);
}

}  // namespace

std::vector<Input> CollectInputs(const std::vector<std::string>& paths, bool recursive,
                                 std::vector<Problem>& problems) {
  std::vector<Input> inputs;
  for (const std::string& given : paths) {
    std::error_code error;
    // The error from is_directory is not looked at, so a missing path is taken here as a file and
    // fails later, when it is opened.
    if (!fs::is_directory(given, error)) {
      // A file as given, whatever its name; one that is missing or no PDF is reported when
      // it is opened.
      inputs.push_back({given, "", StemOf(given)});
      continue;
    }
    const std::size_t before = inputs.size();
    const auto take = [&](const fs::directory_entry& entry) {
      if (!IsPdfName(entry.path()) || !IsRegularFile(entry)) return;
      // For example, given "docs" and the entry "docs/a/b/x.pdf", this yields "a/b", so the
      // subfolder is "a/b/"; a file directly in "docs" yields an empty path and the subfolder "".
      const fs::path relative = entry.path().lexically_relative(given).parent_path();
      std::string subfolder = relative.empty() || relative == "." ? "" : relative.string() + "/";
      inputs.push_back({entry.path().string(), subfolder, StemOf(entry.path().string())});
    };
    const auto options = fs::directory_options::skip_permission_denied;
    if (recursive) {
      for (fs::recursive_directory_iterator it(given, options, error), end; !error && it != end;
           it.increment(error))
        take(*it);
    } else {
      for (fs::directory_iterator it(given, options, error), end; !error && it != end;
           it.increment(error))
        take(*it);
    }
    // The first error ends the walk. PDFs taken before it stay in `inputs`, but the folder is
    // still reported as unreadable.
    if (error)
      problems.push_back({given, "cannot read the folder: " + error.message()});
    else if (inputs.size() == before)
      problems.push_back({given, std::string("no PDF files in this folder") +
                                     (recursive ? "" : " (-R takes its subfolders too)")});
  }
  // std::unique drops only adjacent repeats, so the sort must come first. Paths are compared as
  // strings, so "./x.pdf" and "x.pdf" both stay.
  std::sort(inputs.begin(), inputs.end(),
            [](const Input& a, const Input& b) { return a.path < b.path; });
  inputs.erase(std::unique(inputs.begin(), inputs.end(),
                           [](const Input& a, const Input& b) { return a.path == b.path; }),
               inputs.end());
  return inputs;
}

}  // namespace ostrel
