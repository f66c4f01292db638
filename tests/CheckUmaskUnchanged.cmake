# The engine never sets the umask, not even to read it and put it back: files other threads
# create at that moment would get the wrong mode. The kernel applies it to the files the
# engine creates.
# -DSOURCE=<project folder>
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/ScanSources.cmake)
file(GLOB_RECURSE sources ${SOURCE}/engine/*.cpp ${SOURCE}/engine/*.h)
scan_sources(found PATTERN "(^|[^A-Za-z_])umask[ ]*\\(" FILES ${sources})
fail_if_found("${found}" "umask() called by the engine")
