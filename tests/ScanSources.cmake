cmake_policy(VERSION 3.25)

# scan_sources(<result> PATTERN <regex> FILES <file>...): every line of the files that matches
# the pattern, as "<file>: <line>", for the checks that some call appears nowhere it must not.
function(scan_sources result)
  cmake_parse_arguments(S "" "PATTERN" "FILES" ${ARGN})
  set(found "")
  foreach(f ${S_FILES})
    file(STRINGS ${f} lines REGEX "${S_PATTERN}")
    foreach(line ${lines})
      # A line's semicolons would split it into several list items.
      string(REPLACE ";" "," line "${line}")
      list(APPEND found "${f}: ${line}")
    endforeach()
  endforeach()
  set(${result} "${found}" PARENT_SCOPE)
endfunction()

# Fails the check with `message`, listing what was found, when anything was.
function(fail_if_found found message)
  if(found)
    list(JOIN found "\n" text)
    message(FATAL_ERROR "${message}:\n${text}")
  endif()
endfunction()
