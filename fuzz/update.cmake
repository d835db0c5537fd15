# Fuzz targets of the update's outside input: the endpoint's answers, and the PE certificate
# table and Authenticode structures of a downloaded program. The parsers are compiled into the
# fuzzers themselves so that libFuzzer sees their coverage.
lmx_add_fuzzer(update_answers_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_answers_fuzz.cpp
            ${CMAKE_SOURCE_DIR}/gui/online/update_answers.cpp
            ${CMAKE_SOURCE_DIR}/gui/core/text_util.cpp
    SECONDS 5)
lmx_add_fuzzer(authenticode_format_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/authenticode_format_fuzz.cpp
            ${CMAKE_SOURCE_DIR}/platform/host/authenticode_format.cpp
    SECONDS 10)
