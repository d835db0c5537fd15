# Fuzz target of path extraction and the broken-path test on a scratch machine. The sources
# under test are compiled into the fuzzer itself so that libFuzzer sees their coverage.
lmx_add_fuzzer(scan_path_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/scan_path_fuzz.cpp
            ${CMAKE_SOURCE_DIR}/gui/scan/path_admission.cpp
            ${CMAKE_SOURCE_DIR}/gui/scan/text_functions.cpp
            ${CMAKE_SOURCE_DIR}/gui/scan/windows_sxs.cpp
    LIBS lmx_gui)
