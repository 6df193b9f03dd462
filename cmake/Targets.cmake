# Helpers that every area's CMakeLists.txt uses to declare its targets.
#
#   vx_add_subdirectories()                  adds each sub-folder that has a CMakeLists.txt
#   vx_library(name SHARED|STATIC SOURCES .. LIBS ..)
#   vx_module(name SOURCES .. LIBS ..)       a shared object loaded by name at run time
#   vx_test(name [OWN_MAIN] SOURCES .. LIBS .. LABELS .. [TIMEOUT s] [ENVIRONMENT ..])
#   vx_bench(name SOURCES .. LIBS ..)
#   vx_fuzz(name SOURCES .. LIBS .. [ARGS ..]) built in the fuzz build and the clang asan build; ARGS go to its runs
#   vx_resources(target list)                compiles a resource list into the target's module
#   vx_gl_sanitizer_options(target)          the asan build's options for a program that may load
#                                            the GL driver (every test program has them)
#
# In the fuzz build only libraries and fuzz targets are made; tests and benchmarks are skipped.

function(vx_add_subdirectories)
    file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(child ${children})
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

function(vx_library name kind)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
    add_library(${name} ${kind} ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    if(kind STREQUAL "SHARED" AND VX_NO_UNDEFINED)
        # Unresolved symbols in a shared library are errors, as they are on Windows at link time.
        target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
endfunction()

function(vx_module name)
    cmake_parse_arguments(ARG "" "OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
    add_library(${name} MODULE ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    if(VX_NO_UNDEFINED)
        target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
    set(out ${name})
    if(ARG_OUTPUT_NAME)
        set(out ${ARG_OUTPUT_NAME})
    endif()
    set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${out}
                          LIBRARY_OUTPUT_DIRECTORY ${VX_MODULE_DIR})
endfunction()

# The address sanitizer reads its options from the program itself; see
# tests/support/GlSanitizerOptions.cpp for why a program that may load the GL driver needs them.
function(vx_gl_sanitizer_options target)
    if(VX_BUILD_TYPE STREQUAL "asan")
        target_link_libraries(${target} PRIVATE gl_sanitizer_options)
    endif()
endfunction()

# Tests are discovered per test case at ctest time. Labels: the area, plus "concurrency" for
# tests that exercise threads (they also run under ThreadSanitizer) and "system" for tests that
# boot the simulated machine. A test binary that is labelled concurrency joins the target
# concurrency_tests, which is all the tsan pass builds.
if(NOT TARGET concurrency_tests)
    add_custom_target(concurrency_tests)
endif()

function(vx_test name)
    if(VX_FUZZ_BUILD)
        return()
    endif()
    cmake_parse_arguments(ARG "OWN_MAIN" "TIMEOUT" "SOURCES;LIBS;LABELS;DEPENDS;ENVIRONMENT" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    # In the sanitizer builds (clang) the test programs' own sources are compiled without
    # optimisation, against one precompiled header of the test framework and the standard headers
    # they use most: together this more than halves their time, which was most of the build's.
    # The code under test keeps the build's optimisation.
    if(VX_CLANG AND NOT VX_BUILD_TYPE STREQUAL "release")
        if(NOT TARGET vx_test_pch)
            add_executable(vx_test_pch ${PROJECT_SOURCE_DIR}/cmake/TestPch.cpp)
            target_link_libraries(vx_test_pch PRIVATE GTest::gmock GTest::gtest)
            target_compile_options(vx_test_pch PRIVATE -O0 -Xclang -fno-pch-timestamp)
            target_precompile_headers(vx_test_pch PRIVATE
                <gtest/gtest.h> <gmock/gmock.h> <algorithm> <atomic> <chrono> <cstdint> <cstring>
                <filesystem> <functional> <map> <memory> <mutex> <optional> <string> <thread> <vector>)
        endif()
        target_compile_options(${name} PRIVATE -O0)
        target_precompile_headers(${name} REUSE_FROM vx_test_pch)
    endif()
    if(ARG_OWN_MAIN)
        target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest)
    else()
        target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock_main GTest::gmock GTest::gtest)
    endif()
    vx_gl_sanitizer_options(${name})
    if(ARG_DEPENDS)
        add_dependencies(${name} ${ARG_DEPENDS})
    endif()
    # Tests never touch the user's own data: the registry stays in memory, the per-user data
    # folder (drive roots, settings) lies in the build tree, and the shell's "open" only records
    # what it was asked (a test that starts programs says so). Each test program has a runtime
    # folder of its own, numbered to keep socket paths short: the windows and named mutexes of
    # one program's processes are not seen by another's (the window bridge, named mutexes).
    get_property(runtimes GLOBAL PROPERTY VX_TEST_RUNTIMES)
    if(NOT runtimes)
        set(runtimes 0)
    endif()
    math(EXPR runtimes "${runtimes} + 1")
    set_property(GLOBAL PROPERTY VX_TEST_RUNTIMES ${runtimes})
    set(runtime ${PROJECT_BINARY_DIR}/rt/${runtimes})
    file(MAKE_DIRECTORY ${runtime})
    list(APPEND env "VX_MODULE_PATH=${VX_MODULE_DIR}" "VX_REGISTRY_FILE=" "XDG_DATA_HOME=${PROJECT_BINARY_DIR}/test-home"
         "XDG_RUNTIME_DIR=${runtime}" "VX_SHELL_EXECUTE=record" ${ARG_ENVIRONMENT})
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS)
    # List-valued properties do not survive gtest_discover_tests' PROPERTIES, so they are set by
    # a script that ctest runs after the discovered tests are added.
    set(props ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
    file(WRITE ${props}
        "if(${name}_TESTS)\n"
        "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\"\n"
        "    TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT \"${env}\")\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
    if("concurrency" IN_LIST ARG_LABELS)
        add_dependencies(concurrency_tests ${name})
    endif()
endfunction()

# Benchmarks are built in every build and run once, briefly, as a smoke test (label bench);
# their figures are read from the release build (scripts/bench), never asserted.
function(vx_bench name)
    if(VX_FUZZ_BUILD)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
    if(ARG_DEPENDS)
        add_dependencies(${name} ${ARG_DEPENDS})
    endif()
    add_test(NAME bench.${name} COMMAND ${name} --benchmark_min_time=0.001)
    set_tests_properties(bench.${name} PROPERTIES LABELS "bench" TIMEOUT 300
                         ENVIRONMENT "VX_MODULE_PATH=${VX_MODULE_DIR}")
endfunction()

# libFuzzer targets. The tests build runs each over its corpus (fuzz/corpus/<name>) and for a
# bounded number of new inputs.
# Sources left out of the fuzz targets' coverage (still built with the sanitizers): the machinery
# of the simulated kernel that turns on every simulated millisecond whatever the input (turns,
# clock, timers, waits, locks, the pool's bookkeeping). Its edges and compares tell the fuzzer
# nothing about the code under test, and each one costs it bookkeeping on every run.
function(vx_fuzz_uncovered)
    if(VX_FUZZ_TARGETS)
        set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTIES
            COMPILE_OPTIONS "-fno-sanitize-coverage=inline-8bit-counters,indirect-calls,trace-cmp,pc-table")
    endif()
endfunction()

function(vx_fuzz name)
    if(NOT VX_FUZZ_TARGETS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ARGS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(dirs ${PROJECT_BINARY_DIR}/fuzz-work/${name})
    file(MAKE_DIRECTORY ${dirs})
    # The target's own arguments, for scripts/fuzz-long.
    string(JOIN " " args ${ARG_ARGS})
    file(WRITE ${PROJECT_BINARY_DIR}/fuzz-work/${name}.args "${args}\n")
    if(EXISTS ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
        list(APPEND dirs ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    endif()
    add_test(NAME fuzz.${name}
             COMMAND ${name} -runs=20000 -max_total_time=30 -timeout=10 ${ARG_ARGS} ${dirs})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS "fuzz" TIMEOUT 300
                         ENVIRONMENT "VX_MODULE_PATH=${VX_MODULE_DIR}")
endfunction()

# Resources compiled into a target's module (FindResourceW, version blocks; platform/win32/
# Resources.h). The list (its format: platform/win32/rc/ResourceList.h) names each resource's
# type, name and file, relative to the list's folder. The resource compiler turns it into a source
# that embeds the files' bytes (.incbin) and registers them for the module when it is loaded; it
# runs again when the list or any file it names changes. One list per module. In the fuzz build,
# where tests are not made, a missing target is skipped.
function(vx_resources target list)
    if(NOT TARGET ${target})
        if(VX_FUZZ_BUILD)
            return()
        endif()
        message(FATAL_ERROR "vx_resources: no target ${target}")
    endif()
    get_filename_component(list ${list} ABSOLUTE)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
    add_custom_command(OUTPUT ${source}
                       COMMAND vx_rc ${list} ${source} ${source}.d
                       DEPENDS vx_rc ${list}
                       DEPFILE ${source}.d
                       COMMENT "Compiling the resources of ${target}")
    target_sources(${target} PRIVATE ${source})
    target_link_libraries(${target} PRIVATE platform_win32)
endfunction()
