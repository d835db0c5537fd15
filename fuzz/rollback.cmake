# Fuzz target of the rollback store's loader. The sources under test are compiled into the
# fuzzer itself so that libFuzzer sees their coverage.
lmx_add_fuzzer(rollback_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/rollback_fuzz.cpp
            ${CMAKE_SOURCE_DIR}/gui/repair/rollback.cpp
            ${CMAKE_SOURCE_DIR}/gui/repair/rollback_file.cpp
    LIBS lmx_gui)
