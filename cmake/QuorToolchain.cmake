# Compiler launcher, warnings, linker and sanitizer flags shared by every target.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
add_compile_definitions(QT_NO_KEYWORDS QT_NO_CAST_FROM_BYTEARRAY)

# lld links libquor and the test programs several times faster than the default linker.
option(QUOR_LLD "Link with lld when it is installed" ON)
if(QUOR_LLD)
  find_program(QUOR_LLD_PROGRAM ld.lld)
  if(QUOR_LLD_PROGRAM)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

if(QUOR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUOR_FUZZ needs clang (libFuzzer)")
  endif()
  # A fuzz target is only worth running with the sanitizers watching.
  set(QUOR_SANITIZE ON CACHE BOOL "Build with AddressSanitizer and UndefinedBehaviorSanitizer" FORCE)
endif()

if(QUOR_SANITIZE)
  # -O1 keeps sanitized tests reasonably fast; -g1 (line tables) keeps the stack traces' files and
  # lines at a fraction of the full debug information's compile and link time.
  add_compile_options(-O1 -g1 -fno-omit-frame-pointer -fsanitize=address,undefined
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(QUOR_TSAN)
  add_compile_options(-O1 -g -fno-omit-frame-pointer -fsanitize=thread)
  add_link_options(-fsanitize=thread)
endif()

# With QUOR_FUZZ the engine layers carry libFuzzer's coverage instrumentation (quor_engine_layer)
# and the fuzz/ targets link libFuzzer; everything else in the tree, the tests included, is built
# as without it, so one sanitizer tree builds both the tests and the fuzz targets.
set(QUOR_FUZZ_COVERAGE_FLAGS -fsanitize=fuzzer-no-link)

include(QuorEngineLayer)
include(QuorPrecompiled)
