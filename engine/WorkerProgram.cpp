#include <dlfcn.h>
#include <unistd.h>

#include "Workers.h"

namespace rastmond {

std::string WorkerProgram() {
#ifdef RASTMOND_WORKER_PATH
  // The engine linked into the tests and the benchmark: the build's worker.
  return RASTMOND_WORKER_PATH;
#else
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&WorkerProgram), &info) || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  const std::size_t slash = path.rfind('/');
  path =
      (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/rastmond-worker";
  return access(path.c_str(), X_OK) == 0 ? path : std::string();
#endif
}

}  // namespace rastmond
