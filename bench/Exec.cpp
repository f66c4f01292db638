/*
 * In a forked child, discards stdout and stderr, then runs args through PATH; 127 means execvp
 * failed.
 */
#include "Exec.h"

#include <fcntl.h>
#include <unistd.h>

int Exec(std::vector<std::string> args) {
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  dup2(null, 2);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  return 127;
}
