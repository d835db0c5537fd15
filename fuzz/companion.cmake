# Fuzz target of the companion's parsers of outside input: the command file's word, the firewall
# address list, Linux's socket tables, and page texts, which must never become markup. The
# sources under test are compiled into the fuzzer so that libFuzzer sees their coverage.
lmx_add_fuzzer(companion_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/companion_fuzz.cpp
            ${CMAKE_SOURCE_DIR}/companion/html.cpp
            ${CMAKE_SOURCE_DIR}/companion/main_page.cpp
            ${CMAKE_SOURCE_DIR}/companion/firewall_block.cpp
            ${CMAKE_SOURCE_DIR}/companion/bandprobe.cpp
            ${CMAKE_SOURCE_DIR}/platform/host/net.cpp
    LIBS lmx_companion)
