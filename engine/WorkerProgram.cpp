#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "Workers.h"

namespace rastmond {

namespace {

std::string Find() {
#ifdef RASTMOND_WORKER_PATH
  // The engine linked into the tests and the benchmark: the build's worker.
  return RASTMOND_WORKER_PATH;
#else
  // Beside the library, by its absolute path: a library loaded by a relative name would
  // otherwise look in whatever the working folder is at the time.
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&Find), &info) || !info.dli_fname) return {};
  char resolved[PATH_MAX];
  if (!realpath(info.dli_fname, resolved)) return {};
  std::string path = resolved;
  path = path.substr(0, path.rfind('/')) + "/rastmond-worker";
  return access(path.c_str(), X_OK) == 0 ? path : std::string();
#endif
}

// Found when the library is loaded, before the program can change its working folder.
std::string gProgram = Find();

}  // namespace

const std::string& WorkerProgram() {
  return gProgram;
}

#ifdef RASTMOND_WORKER_PATH
// Tests only: starts `program` as the worker from now on ("" restores the build's).
void SetWorkerProgram(const std::string& program) {
  DropIdleWorkers();
  gProgram = program.empty() ? Find() : program;
}
#endif

}  // namespace rastmond
