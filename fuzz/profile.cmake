# Fuzz target of the INI reader and writer of the host build. The sources under test are
# compiled into the fuzzer itself so that libFuzzer sees their coverage.
lmx_add_fuzzer(ini_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ini_fuzz.cpp
            ${CMAKE_SOURCE_DIR}/platform/host/ini_document.cpp
            ${CMAKE_SOURCE_DIR}/platform/host/ini_ansi.cpp
            ${CMAKE_SOURCE_DIR}/platform/text.cpp)
