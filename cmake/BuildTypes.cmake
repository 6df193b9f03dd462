# The project's build types. Sanitizers apply to every target, shared objects included,
# so that modules loaded at run time are checked like the executables that load them.
if(NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE asan CACHE STRING "asan, tsan, release or fuzz" FORCE)
endif()
string(TOLOWER "${CMAKE_BUILD_TYPE}" VX_BUILD_TYPE)

# The sanitizer builds are made with clang (scripts/build chooses it): it compiles this code about
# twice as fast as gcc at these flags. Line tables are all the sanitizers' reports need. The asan
# build also carries the fuzzers' coverage, so that the libFuzzer targets are built and run in it
# beside the tests; the fuzz build makes only the libraries and those targets (scripts/fuzz-long).
# Contraction into fused multiply-adds is off, as in gcc's ISO mode, so that vector and plain forms
# of a computation round alike.
set(VX_FUZZ_BUILD OFF)
set(VX_FUZZ_TARGETS OFF)
set(VX_CLANG OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(VX_CLANG ON)
endif()
if(VX_CLANG)
    set(VX_DEBUG "-gline-tables-only -ffp-contract=off")
else()
    set(VX_DEBUG "-g1")
endif()
set(VX_ASAN "-O1 ${VX_DEBUG} -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined")
if(VX_BUILD_TYPE STREQUAL "asan")
    set(VX_FLAGS "${VX_ASAN}")
    if(VX_CLANG)
        set(VX_FUZZ_TARGETS ON)
        string(REPLACE "undefined " "undefined,fuzzer-no-link " VX_FLAGS "${VX_FLAGS}")
    endif()
elseif(VX_BUILD_TYPE STREQUAL "tsan")
    set(VX_FLAGS "-O1 ${VX_DEBUG} -fno-omit-frame-pointer -fsanitize=thread")
elseif(VX_BUILD_TYPE STREQUAL "release")
    set(VX_FLAGS "-O2 -g -DNDEBUG")
elseif(VX_BUILD_TYPE STREQUAL "fuzz")
    if(NOT VX_CLANG)
        message(FATAL_ERROR "the fuzz build needs clang (CC=clang CXX=clang++)")
    endif()
    set(VX_FUZZ_BUILD ON)
    set(VX_FUZZ_TARGETS ON)
    # No dynamic-type check: its comparisons of type hashes, traced by the coverage, took most of
    # an execution and are never of the input. The asan build keeps it and replays every kept input.
    string(REPLACE "undefined " "undefined,fuzzer-no-link " VX_FLAGS "${VX_ASAN}")
    string(APPEND VX_FLAGS " -fno-sanitize=vptr")
else()
    message(FATAL_ERROR "unknown build type ${CMAKE_BUILD_TYPE}: use asan, tsan, release or fuzz")
endif()
# clang links no sanitizer runtime into shared objects: their sanitizer calls are resolved by the
# executable that loads them, so they cannot be linked with --no-undefined.
set(VX_NO_UNDEFINED ON)
if(VX_CLANG AND NOT VX_BUILD_TYPE STREQUAL "release")
    set(VX_NO_UNDEFINED OFF)
endif()

string(TOUPPER "${CMAKE_BUILD_TYPE}" VX_BUILD_TYPE_UPPER)
set(CMAKE_C_FLAGS_${VX_BUILD_TYPE_UPPER} "${VX_FLAGS}")
set(CMAKE_CXX_FLAGS_${VX_BUILD_TYPE_UPPER} "${VX_FLAGS}")
string(REPLACE "-DNDEBUG" "" VX_LINK_FLAGS "${VX_FLAGS}")
# lld links the sanitizer builds' many large test programs in about half the time of the default.
if(VX_CLANG)
    string(APPEND VX_LINK_FLAGS " -fuse-ld=lld")
endif()
set(CMAKE_EXE_LINKER_FLAGS_${VX_BUILD_TYPE_UPPER} "${VX_LINK_FLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS_${VX_BUILD_TYPE_UPPER} "${VX_LINK_FLAGS}")
set(CMAKE_MODULE_LINKER_FLAGS_${VX_BUILD_TYPE_UPPER} "${VX_LINK_FLAGS}")

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    # The cache takes sources built with a precompiled header only when told to trust its
    # defines and time stamps (the header is made without one).
    set(VX_CCACHE ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${VX_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${VX_CCACHE})
endif()
