# Fuzz target of the texts the web requests read and build: the host of an address, the
# measured speed and the query values. The sources under test are compiled into the fuzzer
# itself so that libFuzzer sees their coverage.
lmx_add_fuzzer(online_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/online_fuzz.cpp
            ${CMAKE_SOURCE_DIR}/gui/online/web_request.cpp
            ${CMAKE_SOURCE_DIR}/gui/online/system_information.cpp
    LIBS lmx_gui)
