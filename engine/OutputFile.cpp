#include "OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace rastmond {

namespace {

constexpr char kHiddenPrefix[] = ".rastmond-";
constexpr int kNameAttempts = 100;

// ".rastmond-<pid>-" and six random letters or digits. The randomness comes from the kernel:
// processes of two pid namespaces can have the same pid and must still not draw the same names.
std::string HiddenName() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6];
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    static std::atomic<uint64_t> counter{0};
    uint64_t value =
        (++counter << 40) ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (unsigned char& byte : random) {
      byte = static_cast<unsigned char>(value & 0xFF);
      value >>= 8;
    }
  }
  std::string name = kHiddenPrefix + std::to_string(getpid()) + "-";
  for (const unsigned char byte : random) name += kLetters[byte % (sizeof kLetters - 1)];
  return name;
}

// Whether `name` is a hidden name of this engine: the prefix, a process id and "-".
bool IsHiddenName(const char* name) {
  const std::size_t prefix = sizeof kHiddenPrefix - 1;
  if (std::string_view(name).substr(0, prefix) != kHiddenPrefix) return false;
  const char* at = name + prefix;
  if (*at < '0' || *at > '9') return false;
  while (*at >= '0' && *at <= '9') ++at;
  return *at == '-';
}

using Stat = struct stat;

bool SameFile(const Stat& a, const Stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in `dirFd` is still the file open as `fd`.
bool StillNamed(int fd, int dirFd, const char* name) {
  Stat held{}, named{};
  return fstat(fd, &held) == 0 && fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         SameFile(held, named);
}

// Takes the writer's lock on a new file. False only when someone else holds it: a sweep that
// found the name before the lock was taken, and removes it. A file system without locks gives
// none to the sweep either, which then leaves the file alone.
bool Lock(int fd) {
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EINTR) return errno != EWOULDBLOCK;
  }
}

std::string ProcPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// Gives the unseen file `fd` the name `name` in `dirFd`; -1 with errno on failure.
int LinkUnseen(int fd, int dirFd, const char* name, bool direct) {
  if (direct) return linkat(fd, "", dirFd, name, AT_EMPTY_PATH);
  return linkat(AT_FDCWD, ProcPath(fd).c_str(), dirFd, name, AT_SYMLINK_FOLLOW);
}

// Gives the unseen file `fd` (locked) a new hidden name; false with errno on failure.
bool LinkHidden(int fd, int dirFd, bool direct, std::string& name) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    name = HiddenName();
    if (LinkUnseen(fd, dirFd, name.c_str(), direct) == 0) return true;
    if (errno != EEXIST) break;
  }
  name.clear();
  return false;
}

// A new file under a hidden name in `dirFd`, locked, and still under that name once locked
// (a sweep may have taken the name in between: then another one); -1 with errno on failure.
int CreateHidden(int dirFd, std::string& name) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    name = HiddenName();
    const int fd =
        openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
    if (fd < 0) continue;
    if (Lock(fd) && StillNamed(fd, dirFd, name.c_str())) return fd;
    close(fd);  // the name is the sweep's to remove
    errno = EEXIST;
  }
  name.clear();
  return -1;
}

}  // namespace

OutputFolder::~OutputFolder() {
  if (FFd >= 0) close(FFd);
}

bool OutputFolder::Open(const std::string& path) {
  if (FFd >= 0) close(FFd);
  FLink = Link::None;
  FPath = path.empty() || path.back() == '/' ? path : path + '/';
  FFd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  FError = FFd < 0 ? errno : 0;
  if (FFd < 0) return false;
  // Decided before any file is written: whether an unseen file can be named here, through
  // /proc (missing in some sandboxes and mount namespaces) or directly.
  const int probe = openat(FFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (probe < 0) return true;
  Stat own{}, seen{};
  std::string name;
  if (fstat(probe, &own) == 0 && stat(ProcPath(probe).c_str(), &seen) == 0 && SameFile(own, seen)) {
    FLink = Link::Proc;
  } else if (Lock(probe) && LinkHidden(probe, FFd, true, name)) {
    unlinkat(FFd, name.c_str(), 0);
    FLink = Link::Direct;
  }
  close(probe);
  return true;
}

void OutputFolder::RemoveAbandoned() const {
  if (FFd < 0) return;
  const int listFd = openat(FFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return;
  DIR* dir = fdopendir(listFd);
  if (!dir) {
    close(listFd);
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (!IsHiddenName(name)) continue;
    // Opening neither blocks (a FIFO) nor follows a symlink; a file without read permission is
    // opened for writing, which changes nothing either.
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = openat(FFd, name, O_RDONLY | kFlags);
    if (fd < 0 && errno == EACCES) fd = openat(FFd, name, O_WRONLY | kFlags);
    if (fd < 0) continue;
    // Abandoned only if no writer holds it, and only while the name is still that file.
    Stat held{};
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        StillNamed(fd, FFd, name))
      unlinkat(FFd, name, 0);
    close(fd);  // the lock goes with it
  }
  closedir(dir);
}

bool OutputFile::Create(const OutputFolder& folder) {
  Discard();
  FFolder = &folder;
  FError = 0;
  if (folder.FFd < 0) {
    FError = folder.FError;
    return false;
  }
  int fd = -1;
  if (folder.FLink != OutputFolder::Link::None) {
    fd = openat(folder.FFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    // Locked from the start, for the moment it has a hidden name when it replaces a file.
    if (fd >= 0 && !Lock(fd)) {
      close(fd);
      fd = -1;
    }
  }
  if (fd < 0) fd = CreateHidden(folder.FFd, FHidden);
  if (fd < 0) {
    FError = errno;
    return false;
  }
  // The stream has a descriptor of its own, so that closing it (and seeing its errors) leaves
  // the lock on until the file has its name.
  const int stream = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  FFile = stream < 0 ? nullptr : fdopen(stream, "w+b");  // readable: joined TIFF pages are read
  if (!FFile) {
    FError = errno;
    if (stream >= 0) close(stream);
    if (!FHidden.empty()) unlinkat(folder.FFd, FHidden.c_str(), 0);
    FHidden.clear();
    close(fd);
    return false;
  }
  FLock = fd;
  return true;
}

bool OutputFile::Commit(const std::string& name, bool replace) {
  if (!FFile) {
    FError = EBADF;
    return false;
  }
  FError = 0;
  const auto failed = [this] {
    if (!FError) FError = errno ? errno : EIO;
    return false;
  };
  bool ok = std::fflush(FFile) == 0 || failed();
  if (std::fclose(FFile) != 0 && ok) ok = failed();
  FFile = nullptr;
  const int dirFd = FFolder->FFd;
  if (ok && FHidden.empty()) {
    // Straight under its name when that is free; otherwise under a hidden name first, so that
    // the rename replaces the old file in one step.
    const bool direct = FFolder->FLink == OutputFolder::Link::Direct;
    if (LinkUnseen(FLock, dirFd, name.c_str(), direct) == 0) {
      Discard();
      return true;
    }
    if (errno != EEXIST || !replace || !LinkHidden(FLock, dirFd, direct, FHidden)) ok = failed();
  }
  if (ok) {
    // Without replacing, a link gives the name only if it is free; the hidden name goes.
    const bool named = replace ? renameat(dirFd, FHidden.c_str(), dirFd, name.c_str()) == 0
                               : linkat(dirFd, FHidden.c_str(), dirFd, name.c_str(), 0) == 0;
    if (!named) ok = failed();
    if (named && replace) FHidden.clear();
  }
  Discard();  // the hidden name goes before the lock
  return ok;
}

void OutputFile::Discard() {
  if (FFile) std::fclose(FFile);
  FFile = nullptr;
  if (!FHidden.empty()) unlinkat(FFolder->FFd, FHidden.c_str(), 0);
  FHidden.clear();
  if (FLock >= 0) close(FLock);
  FLock = -1;
}

}  // namespace rastmond
