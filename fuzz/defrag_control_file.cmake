# Fuzz target of zendrel's reader of "defrag.txt". The reader is compiled into the fuzzer so
# that libFuzzer sees its coverage.
lmx_add_fuzzer(control_file_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/control_file_fuzz.cpp
            ${CMAKE_SOURCE_DIR}/defrag/control_files.cpp
            ${CMAKE_SOURCE_DIR}/defrag/log.cpp
    LIBS lmx_platform)
