# Every folder of a layer (and of the app's floors) is on its include path, so a file includes
# another by name alone, and an include of a layer or floor above is not found. An include that
# climbs out of its folder ("../") would find it all the same: it is refused at every build, before
# the app's floors compile (src/app/CMakeLists.txt runs this file as a script):
#
#   cmake "-DQUOR_INCLUDE_CHECK_DIRS=<folder>;<folder>" -P QuorRelativeIncludes.cmake
function(quor_refuse_relative_includes)
  set(offenders)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE files ${dir}/*.h ${dir}/*.cpp)
    foreach(file ${files})
      file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"\\.\\./")
      if(lines)
        list(GET lines 0 line)
        string(STRIP "${line}" line)
        list(APPEND offenders "  ${file}: ${line}")
      endif()
    endforeach()
  endforeach()
  if(offenders)
    list(JOIN offenders "\n" text)
    message(FATAL_ERROR "An include climbs out of its folder (\"../\"); include by name alone, from a layer or floor "
                        "that may see the file:\n${text}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND QUOR_INCLUDE_CHECK_DIRS)
  quor_refuse_relative_includes(${QUOR_INCLUDE_CHECK_DIRS})
endif()
