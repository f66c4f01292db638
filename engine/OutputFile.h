// An output file that appears only complete. It is written unseen (O_TMPFILE) and linked
// under its name when complete, so that no end of the program leaves anything behind; where
// the file system cannot do that, it is written under a hidden name holding the process id
// (".rastmond-<pid>-XXXXXX") and renamed, and such names of processes that no longer exist
// are removed by the next call into the folder. New files get 0666 masked by the umask.
#pragma once

#include <cstdio>
#include <string>

namespace rastmond {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { Discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the unseen file in `folder` (ending in "/"); false on failure.
  bool Create(const std::string& folder);
  FILE* File() const { return FFile; }
  // Flushes, closes and gives the file `path`, replacing a file of that name when `replace`
  // (else that file is kept and the commit fails with EEXIST); false, with nothing left
  // behind, on failure.
  bool Commit(const std::string& path, bool replace = true);
  // The errno of the last failure.
  int Error() const { return FError; }
  // Drops the file unseen.
  void Discard();

 private:
  FILE* FFile = nullptr;
  std::string FFolder;
  std::string FHidden;  // the hidden name, when the folder cannot take unnamed files
  int FError = 0;
};

// Removes hidden files of this engine in `folder` whose process no longer exists.
void RemoveStaleFiles(const std::string& folder);

}  // namespace rastmond
