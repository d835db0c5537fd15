# Test helpers shared by both builds.
#
# Every test executable is one CTest test. The Windows build runs it under Wine
# (CMAKE_CROSSCOMPILING_EMULATOR) in a prefix made by wineboot inside the build folder; the
# host build gets the same prefix as a template for tests that want a real Windows machine.

if(WIN32)
    set(GTEST_DIR /usr/src/googletest)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(${GTEST_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    # googletest's own sources are not ours to keep warning-free.
    target_compile_options(gtest PRIVATE -w)
    target_compile_options(gtest_main PRIVATE -w)
else()
    find_package(GTest REQUIRED)
endif()

set(LMX_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
add_test(NAME wineprefix_setup
         COMMAND ${CMAKE_SOURCE_DIR}/scripts/make-wineprefix ${LMX_WINEPREFIX})
set_tests_properties(wineprefix_setup PROPERTIES FIXTURES_SETUP wineprefix)

# lmx_add_test(<name> SOURCES <files...> LIBS <targets...>)
# Builds a GoogleTest executable and registers it as one test. Every test waits for the build's
# wineboot prefix: the Windows build runs in it (one test at a time, they share its registry);
# the host build gets its path as LMX_TEMPLATE_PREFIX, so tests copy its registry files instead
# of booting Wine themselves.
function(lmx_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gtest)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set(env "LMX_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "LMX_TEMPLATE_PREFIX=${LMX_WINEPREFIX}")
    if(WIN32)
        list(APPEND env "WINEPREFIX=${LMX_WINEPREFIX}" "WINEDEBUG=-all")
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK wineprefix)
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 900
                                            FIXTURES_REQUIRED wineprefix)
endfunction()

# lmx_add_fuzzer(<name> SOURCES <files...> [LIBS <targets...>] [SECONDS <n>])
# libFuzzer targets exist only in the host build with clang; the test command gives each a
# short run from the committed seed corpus in fuzz/corpus/<name> (when present).
function(lmx_add_fuzzer name)
    cmake_parse_arguments(ARG "" "SECONDS" "SOURCES;LIBS" ${ARGN})
    if(WIN32 OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        return()
    endif()
    if(NOT ARG_SECONDS)
        set(ARG_SECONDS 10)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
    file(MAKE_DIRECTORY ${corpus})
    set(seeds ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
    if(NOT EXISTS ${seeds})
        set(seeds "")
    endif()
    add_test(NAME ${name}
             COMMAND ${name} -max_total_time=${ARG_SECONDS} -seed=1 -print_final_stats=0
                     -close_fd_mask=3 ${corpus} ${seeds})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()
