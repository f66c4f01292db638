// Preloaded (LD_PRELOAD), it refuses what the environment names, as file systems and kernels
// without it do, and lets everything else through:
//   REFUSE_TMPFILE=1  every open of an unnamed file (O_TMPFILE) fails with EOPNOTSUPP;
//   REFUSE_FLINK=1    linking a descriptor (linkat with AT_EMPTY_PATH) fails with ENOENT, as
//                     it does on kernels before 6.10 without CAP_DAC_READ_SEARCH.
#undef _FORTIFY_SOURCE  // it would define open() itself
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

namespace {

bool Refused(const char* what) {
  const char* value = std::getenv(what);
  return value && *value == '1';
}

bool RefusedOpen(int flags) {
  if ((flags & O_TMPFILE) != O_TMPFILE || !Refused("REFUSE_TMPFILE")) return false;
  errno = EOPNOTSUPP;
  return true;
}

bool HasMode(int flags) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using Open = int (*)(const char*, int, ...);
using OpenAt = int (*)(int, const char*, int, ...);
using LinkAt = int (*)(int, const char*, int, const char*, int);

}  // namespace

#define EXPORTED extern "C" __attribute__((visibility("default")))

#define DEFINE_OPEN(name)                                          \
  EXPORTED int name(const char* path, int flags, ...) {            \
    std::va_list args;                                             \
    va_start(args, flags);                                         \
    const mode_t mode = HasMode(flags) ? va_arg(args, mode_t) : 0; \
    va_end(args);                                                  \
    if (RefusedOpen(flags)) return -1;                             \
    static const Open next = Next<Open>(#name);                    \
    return next(path, flags, mode);                                \
  }

#define DEFINE_OPENAT(name)                                        \
  EXPORTED int name(int dir, const char* path, int flags, ...) {   \
    std::va_list args;                                             \
    va_start(args, flags);                                         \
    const mode_t mode = HasMode(flags) ? va_arg(args, mode_t) : 0; \
    va_end(args);                                                  \
    if (RefusedOpen(flags)) return -1;                             \
    static const OpenAt next = Next<OpenAt>(#name);                \
    return next(dir, path, flags, mode);                           \
  }

DEFINE_OPEN(open)
DEFINE_OPEN(open64)
DEFINE_OPENAT(openat)
DEFINE_OPENAT(openat64)

EXPORTED int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  if ((flags & AT_EMPTY_PATH) && Refused("REFUSE_FLINK")) {
    errno = ENOENT;
    return -1;
  }
  static const LinkAt next = Next<LinkAt>("linkat");
  return next(fromDir, from, toDir, to, flags);
}
