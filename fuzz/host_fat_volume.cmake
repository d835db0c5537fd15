# Fuzz target of the host build's FAT driver (boot sector, table, folders, chains) over an
# image held in memory. The driver is compiled into the fuzzer so that libFuzzer sees its
# coverage.
lmx_add_fuzzer(fat_volume_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fat_volume_fuzz.cpp
            ${CMAKE_SOURCE_DIR}/platform/host/fat_volume.cpp
    LIBS lmx_platform)
