# Fuzz target of the shell-link reader (the host's shell link object). The reader is compiled
# into the fuzzer itself so that libFuzzer sees its coverage; the seeds are links made by Wine.
lmx_add_fuzzer(shortcut_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/shortcut_fuzz.cpp
            ${CMAKE_SOURCE_DIR}/platform/host/shell_link.cpp
            ${CMAKE_SOURCE_DIR}/platform/host/ini_ansi.cpp
            ${CMAKE_SOURCE_DIR}/platform/text.cpp
    SECONDS 10)
