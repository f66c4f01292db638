// The environment of a worker. It is built afresh rather than inherited: the program's
// variables (paths, proxies, preloaded libraries) are none of the worker's business, and
// MuPDF with its built-in fonts needs none.
#include <algorithm>
#include <cstdlib>

#include "Workers.h"

namespace rastmond {

std::vector<std::string> WorkerEnvironment() {
  std::vector<std::string> environment;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitized worker reports as the tests asked.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
#endif
#ifdef __SANITIZE_ADDRESS__
  // Except for the leak check at exit, which cannot run in the sandbox (it starts a tracing
  // process and reads /proc) and would end every worker with an error: the worker's code is
  // checked for leaks where it runs in process (the fuzz target and the tests).
  auto asan = std::find_if(environment.begin(), environment.end(),
                           [](const std::string& v) { return v.rfind("ASAN_OPTIONS=", 0) == 0; });
  if (asan == environment.end())
    environment.push_back("ASAN_OPTIONS=detect_leaks=0");
  else
    *asan += ":detect_leaks=0";
#endif
  return environment;
}

}  // namespace rastmond
