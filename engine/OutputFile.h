// Output files that appear only complete, in a folder resolved once per call.
//
// A call opens its folder once (OutputFolder) and creates, names and removes each of its files
// relative to that descriptor, so that a folder renamed or a symlink swapped during the call
// cannot split its files between two folders. A file is written unseen (O_TMPFILE) and linked
// under its name when complete, so that no end of the program leaves anything behind. Where
// that cannot be done (a file system without O_TMPFILE, or no /proc to link an unnamed file
// through and no right to link it directly), the file is written under a hidden name,
// ".rastmond-<pid>-XXXXXX", and renamed. Its writer holds an flock on it for as long as it has
// that name, so a hidden file that no one holds locked has lost its writer: the next call into
// the folder removes it, whichever process (or pid namespace) made it. New files get 0666
// masked by the umask.
#pragma once

#include <cerrno>
#include <cstdio>
#include <string>

namespace rastmond {

class OutputFolder {
 public:
  OutputFolder() = default;
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  // Opens the folder `path` and finds out how it takes unseen files; false, with Error(), on
  // failure (then files created in it fail with that error).
  bool Open(const std::string& path);
  // The path it was opened by, ending in "/", for messages.
  const std::string& Path() const { return FPath; }
  int Error() const { return FError; }
  // Removes the hidden files in the folder whose writer has gone: those that no one holds
  // locked.
  void RemoveAbandoned() const;

 private:
  friend class OutputFile;
  // How an unseen file gets its name: through /proc/self/fd, directly (AT_EMPTY_PATH, which
  // needs CAP_DAC_READ_SEARCH), or not at all (files are written under hidden names).
  enum class Link { Proc, Direct, None };

  int FFd = -1;
  Link FLink = Link::None;
  std::string FPath;
  int FError = EBADF;  // until opened
};

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { Discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the unseen file in `folder`, which must outlive it; false on failure.
  bool Create(const OutputFolder& folder);
  FILE* File() const { return FFile; }
  // Flushes, closes and gives the file `name` in its folder, replacing a file of that name
  // when `replace` (else that file is kept and the commit fails with EEXIST); false, with
  // nothing left behind, on failure.
  bool Commit(const std::string& name, bool replace = true);
  // The errno of the last failure.
  int Error() const { return FError; }
  // Drops the file unseen.
  void Discard();

 private:
  FILE* FFile = nullptr;
  int FLock = -1;  // a second descriptor of the file: its lock lasts until the name is final
  const OutputFolder* FFolder = nullptr;
  std::string FHidden;  // the file's hidden name, while it has one
  int FError = 0;
};

}  // namespace rastmond
