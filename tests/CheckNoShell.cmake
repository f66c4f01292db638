# The product never runs a command line through a shell, nor any program but the engine's own
# page worker: no system(), popen(), exec*() or QProcess in its sources, and posix_spawn only
# where the engine starts its worker (engine/Workers.cpp). Opening files and addresses goes
# through QDesktopServices. -DSOURCE=<project folder>
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/ScanSources.cmake)
set(sources "")
foreach(dir plug launcher engine options context about items module platform skin filelist convert
            addfiles)
  file(GLOB_RECURSE dir_sources ${SOURCE}/${dir}/*.cpp ${SOURCE}/${dir}/*.h)
  list(APPEND sources ${dir_sources})
endforeach()
scan_sources(
  candidates
  PATTERN
  "(^|[^A-Za-z_])(system|popen|execl|execlp|execv|execvp|execve|posix_spawn)[ ]*\\(|QProcess|/bin/sh"
  FILES ${sources})
set(found "")
foreach(candidate ${candidates})
  # The worker's own start, and the sandbox's probe (built only into the tests and their
  # worker), which tries to run a program to see the sandbox refuse it.
  if(candidate MATCHES "^${SOURCE}/engine/Workers.cpp: .*posix_spawn\\(&pid, program"
     OR candidate MATCHES "^${SOURCE}/engine/SandboxProbe.cpp: .*execve\\(\"/bin/true\"")
    continue()
  endif()
  list(APPEND found "${candidate}")
endforeach()
fail_if_found("${found}" "programs started from product code")
