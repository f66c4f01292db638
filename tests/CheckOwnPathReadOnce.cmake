# The program's own path is read from the kernel in one place: the launcher's ModuleFolder,
# which finds the plug-in folders. Everything after it (the product context's folders) takes
# the same folder from there or from the application object, so the two can never disagree.
# -DSOURCE=<project folder>
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/ScanSources.cmake)
file(GLOB_RECURSE sources RELATIVE ${SOURCE} ${SOURCE}/*.cpp ${SOURCE}/*.h)
list(FILTER sources EXCLUDE REGEX "^(tests|third_party|bench|build[^/]*)/")
list(REMOVE_ITEM sources launcher/ModuleFolder.cpp)
list(TRANSFORM sources PREPEND ${SOURCE}/)
scan_sources(found PATTERN "/proc/self/exe" FILES ${sources})
fail_if_found("${found}" "the program's path read outside launcher/ModuleFolder.cpp")
