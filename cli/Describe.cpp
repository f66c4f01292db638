// --info: a JSON line per PDF on stdout, with what a script needs to plan a conversion.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "Run.h"

namespace ostrel {

// Writes one JSON line to stdout for every input, even one that cannot be opened, so a script can
// match the lines to paths. Errors also go to stderr. Returns 1 if any problem was passed in or
// any input failed, and 0 otherwise.
int DescribeInputs(const Settings& settings, const std::vector<Input>& inputs,
                   const std::vector<Problem>& problems) {
  bool failed = !problems.empty();
  for (const Problem& problem : problems)
    std::cerr << "ostrel-convert: " << problem.path << ": " << problem.why << "\n";
  for (const Input& input : inputs) {
    // ordered_json keeps keys in the order they are inserted, so "path" always comes first.
    nlohmann::ordered_json line{{"path", input.path}};
    std::string why;
    const int handle = rastmond::OpenDocument(input.path, settings.password, why);
    rastmond::DocumentInfo info;
    if (handle < 0 || !rastmond::DescribeDocument(handle, info)) {
      line["error"] = why.empty() ? "cannot open the document" : why;
      std::cerr << "ostrel-convert: " << input.path << ": " << line["error"].get<std::string>()
                << "\n";
      failed = true;
    } else {
      line["pages"] = info.pageCount;
      nlohmann::ordered_json sizes = nlohmann::ordered_json::array();
      for (const auto& [width, height] : info.pageSizes)
        sizes.push_back({std::round(width * 100) / 100, std::round(height * 100) / 100});
      line["page_sizes"] = sizes;
      line["needs_password"] = info.needsPassword;
      line["unlocked"] = info.unlocked;
      line["forbids_copying"] = info.forbidsCopying;
    }
    if (handle > 0) ClosePDF(handle);
    // error_handler_t::replace turns bytes of a path that are not UTF-8 into U+FFFD, where a plain
    // dump would throw.
    std::fputs((line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n")
                   .c_str(),
               stdout);
  }
  std::fflush(stdout);
  return failed ? 1 : 0;
}

}  // namespace ostrel
