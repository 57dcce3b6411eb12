# BUILD and GITHASH: the commit count and short hash of the source tree at configure time,
# 0 and "dev" without one; a release build bakes fixed values and counts as packaged.
set(BUILDINFO_DIR ${CMAKE_BINARY_DIR}/generated)
if(MORVATH_RELEASE)
  set(MV_BUILD ${MORVATH_RELEASE_BUILD})
  set(MV_GITHASH ${MORVATH_RELEASE_HASH})
  set(MV_PACKAGED true)
  # A packaged program never looks into its source tree, so it does not carry its path either.
  set(MV_SOURCE_DIR "")
else()
  set(MV_BUILD 0)
  set(MV_GITHASH dev)
  set(MV_PACKAGED false)
  set(MV_SOURCE_DIR ${CMAKE_SOURCE_DIR})
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE count RESULT_VARIABLE rc1
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short HEAD
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE hash RESULT_VARIABLE rc2
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(rc1 EQUAL 0 AND rc2 EQUAL 0 AND count MATCHES "^[0-9]+$")
      set(MV_BUILD ${count})
      set(MV_GITHASH ${hash})
    endif()
  endif()
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/buildinfo.cpp.in ${BUILDINFO_DIR}/buildinfo.cpp @ONLY)
set(BUILDINFO_SOURCE ${BUILDINFO_DIR}/buildinfo.cpp)
