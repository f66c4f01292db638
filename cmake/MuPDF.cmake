# MuPDF with colour management, built from Debian's source by scripts/build-mupdf.sh into the
# build folder, once: it is built again only when the vendored Little CMS, the script or
# Debian's libmupdf-dev change. Gives the target mupdf.
find_library(DEBIAN_MUPDF_ARCHIVE libmupdf.a REQUIRED)
file(GLOB_RECURSE MUPDF_LCMS_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/third_party/lcms2mt/*)

set(MUPDF_DIR ${CMAKE_BINARY_DIR}/mupdf)
# The source is unpacked now, so that its headers are there for everything built with them.
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/mupdf-source.sh ${MUPDF_DIR}
                RESULT_VARIABLE unpacked)
if(NOT unpacked EQUAL 0)
  message(FATAL_ERROR "MuPDF's source could not be had from Debian's archives")
endif()
set(MUPDF_ARCHIVES ${MUPDF_DIR}/lib/libmupdf.a ${MUPDF_DIR}/lib/libmupdf-third.a
                   ${MUPDF_DIR}/lib/libmupdf-fonts.a)
add_custom_command(
  OUTPUT ${MUPDF_DIR}/built
  BYPRODUCTS ${MUPDF_ARCHIVES}
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-mupdf.sh ${MUPDF_DIR}
          ${PROJECT_SOURCE_DIR}/third_party/lcms2mt ${DEBIAN_MUPDF_ARCHIVE}
          ${CMAKE_C_COMPILER_LAUNCHER} ${CMAKE_C_COMPILER}
  COMMAND ${CMAKE_COMMAND} -E touch ${MUPDF_DIR}/built
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/build-mupdf.sh ${PROJECT_SOURCE_DIR}/scripts/mupdf-source.sh
          ${DEBIAN_MUPDF_ARCHIVE} ${MUPDF_LCMS_FILES}
          ${PROJECT_SOURCE_DIR}/third_party/mupdf/gray.icc.h
  COMMENT "Building MuPDF with colour management"
  VERBATIM)
add_custom_target(mupdf_build DEPENDS ${MUPDF_DIR}/built)

add_library(mupdf INTERFACE)
target_include_directories(mupdf SYSTEM INTERFACE ${MUPDF_DIR}/mupdf/include)
target_link_libraries(mupdf INTERFACE ${MUPDF_ARCHIVES})
add_dependencies(mupdf mupdf_build)
