# Fuzz target of the Wine registry file parser and writer. The sources under test are compiled
# into the fuzzer itself so that libFuzzer sees their coverage.
lmx_add_fuzzer(wine_registry_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/wine_registry_fuzz.cpp
            ${CMAKE_SOURCE_DIR}/platform/host/wine_registry_format.cpp
            ${CMAKE_SOURCE_DIR}/platform/host/registry_tree.cpp
            ${CMAKE_SOURCE_DIR}/platform/host/registry_tree_write.cpp
            ${CMAKE_SOURCE_DIR}/platform/text.cpp)
