# Fuzz target of the PE version reader (the host's GetFileVersionInfoW). The reader is compiled
# into the fuzzer itself so that libFuzzer sees its coverage.
lmx_add_fuzzer(pe_version_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/pe_version_fuzz.cpp
            ${CMAKE_SOURCE_DIR}/platform/host/pe_version.cpp
    SECONDS 10)
