# Fuzz target of the wildcard matcher of zendrel. The sources under test are compiled into the
# fuzzer itself so that libFuzzer sees their coverage.
lmx_add_fuzzer(match_mask_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/match_mask_fuzz.cpp
            ${CMAKE_SOURCE_DIR}/defrag/masks.cpp
            ${CMAKE_SOURCE_DIR}/defrag/item_tree.cpp)
