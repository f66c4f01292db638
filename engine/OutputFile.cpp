#include "OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "Engine.h"

namespace rastmond {

namespace {

constexpr char kHiddenPrefix[] = ".rastmond-";

// A hidden name of this process in `folder`, made unique by mkostemp; its descriptor.
int CreateHidden(const std::string& folder, std::string& path) {
  path = folder + kHiddenPrefix + std::to_string(getpid()) + "-XXXXXX";
  const int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  fchmod(fd, FileMode());
  return fd;
}

}  // namespace

bool OutputFile::Create(const std::string& folder) {
  Discard();
  FFolder = folder;
  FError = 0;
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) fd = CreateHidden(folder, FHidden);
  if (fd < 0) {
    FError = errno;
    return false;
  }
  FFile = fdopen(fd, "w+b");  // readable too: joined TIFF pages are read back
  if (!FFile) {
    FError = errno;
    close(fd);
    if (!FHidden.empty()) unlink(FHidden.c_str());
    FHidden.clear();
    return false;
  }
  return true;
}

bool OutputFile::Commit(const std::string& path, bool replace) {
  if (!FFile) return false;
  FError = 0;
  const auto failed = [this] {
    if (!FError) FError = errno ? errno : EIO;
    return false;
  };
  bool ok = std::fflush(FFile) == 0 || failed();
  if (ok && FHidden.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(fileno(FFile));
    // Straight under its name when that is free; otherwise under a hidden name first, so
    // that the rename replaces the old file in one step.
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      ok = std::fclose(FFile) == 0 || failed();
      FFile = nullptr;
      if (!ok) unlink(path.c_str());
      return ok;
    }
    if (errno != EEXIST || !replace) ok = failed();
    for (int attempt = 0; ok && attempt < 100; ++attempt) {
      std::string hidden = FFolder + kHiddenPrefix + std::to_string(getpid()) + "-" +
                           std::to_string(std::rand() & 0xFFFFFF);
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        FHidden = std::move(hidden);
        break;
      }
      if (errno != EEXIST) ok = failed();
    }
    if (ok && FHidden.empty()) ok = failed();
  }
  if (std::fclose(FFile) != 0 && ok) ok = failed();
  FFile = nullptr;
  if (ok) {
    // Without replacing, a link gives the name only if it is free; the hidden name goes.
    const bool named = replace ? std::rename(FHidden.c_str(), path.c_str()) == 0
                               : link(FHidden.c_str(), path.c_str()) == 0;
    if (!named) ok = failed();
  }
  if (!FHidden.empty() && !(ok && replace)) unlink(FHidden.c_str());
  FHidden.clear();
  return ok;
}

void OutputFile::Discard() {
  if (FFile) std::fclose(FFile);
  FFile = nullptr;
  if (!FHidden.empty()) unlink(FHidden.c_str());
  FHidden.clear();
}

void RemoveStaleFiles(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  const std::string prefix = kHiddenPrefix;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
    if (pid <= 0 || !end || *end != '-') continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // alive (or not ours)
    unlinkat(dirfd(dir), name.c_str(), 0);
  }
  closedir(dir);
}

}  // namespace rastmond
