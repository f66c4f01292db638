# The program's own path is read from the kernel in one place: the launcher's ModuleFolder,
# which finds the plug-in folders. Everything after it (the product context's folders) takes
# the same folder from there or from the application object, so the two can never disagree.
# -DSOURCE=<project folder>
file(GLOB_RECURSE sources RELATIVE ${SOURCE} ${SOURCE}/*.cpp ${SOURCE}/*.h)
set(found "")
foreach(f ${sources})
  if(f MATCHES "^(tests|third_party|bench|build[^/]*)/" OR f STREQUAL "launcher/ModuleFolder.cpp")
    continue()
  endif()
  file(STRINGS ${SOURCE}/${f} lines REGEX "/proc/self/exe")
  foreach(line ${lines})
    list(APPEND found "${f}: ${line}")
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n" text)
  message(FATAL_ERROR "the program's path read outside launcher/ModuleFolder.cpp:\n${text}")
endif()
