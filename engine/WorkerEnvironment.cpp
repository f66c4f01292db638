// The environment of a worker. It is built afresh rather than inherited: the program's
// variables (paths, proxies, preloaded libraries) are none of the worker's business, and
// MuPDF with its built-in fonts needs none.
#include <cstdlib>

#include "Sandbox.h"

namespace rastmond {

std::vector<std::string> WorkerEnvironment() {
  std::vector<std::string> environment;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitized worker reports as the tests asked.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
#endif
  return environment;
}

}  // namespace rastmond
