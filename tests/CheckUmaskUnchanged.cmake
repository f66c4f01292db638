# The engine never sets the umask, not even to read it and put it back: files other threads
# create at that moment would get the wrong mode. The kernel applies it to the files the
# engine creates.
# -DSOURCE=<project folder>
set(found "")
file(GLOB_RECURSE sources ${SOURCE}/engine/*.cpp ${SOURCE}/engine/*.h)
foreach(f ${sources})
  file(STRINGS ${f} lines REGEX "(^|[^A-Za-z_])umask[ ]*\\(")
  foreach(line ${lines})
    list(APPEND found "${f}: ${line}")
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n" text)
  message(FATAL_ERROR "umask() called by the engine:\n${text}")
endif()
