# The product never runs a command line through a shell, nor any program but the engine's own
# page worker: no system(), popen(), exec*() or QProcess in its sources, and posix_spawn only
# where the engine starts its worker (engine/Workers.cpp). Opening files and addresses goes
# through QDesktopServices. -DSOURCE=<project folder>
set(found "")
foreach(dir plug launcher engine options context about items module platform skin filelist convert
            addfiles)
  file(GLOB_RECURSE sources ${SOURCE}/${dir}/*.cpp ${SOURCE}/${dir}/*.h)
  foreach(f ${sources})
    file(STRINGS ${f} lines REGEX "(^|[^A-Za-z_])(system|popen|execl|execlp|execv|execvp|execve|posix_spawn)[ ]*\\(|QProcess|/bin/sh")
    foreach(line ${lines})
      if(f STREQUAL "${SOURCE}/engine/Workers.cpp" AND line MATCHES "posix_spawn\\(&pid, program")
        continue()
      endif()
      # The sandbox's probe, built only into the tests and their worker, tries to run a program
      # to see the sandbox refuse it.
      if(f STREQUAL "${SOURCE}/engine/SandboxProbe.cpp" AND line MATCHES "execve\\(\"/bin/true\"")
        continue()
      endif()
      list(APPEND found "${f}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n" text)
  message(FATAL_ERROR "programs started from product code:\n${text}")
endif()
