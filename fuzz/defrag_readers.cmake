# Fuzz targets of zendrel's NTFS and FAT readers: each parser alone, and the whole analysis
# over an image held in memory. The readers are compiled into each fuzzer so that libFuzzer
# sees their coverage.
set(lmx_reader_sources
    ${CMAKE_SOURCE_DIR}/defrag/disk_bytes.cpp
    ${CMAKE_SOURCE_DIR}/defrag/run_list.cpp
    ${CMAKE_SOURCE_DIR}/defrag/ntfs_record.cpp
    ${CMAKE_SOURCE_DIR}/defrag/ntfs_mft.cpp
    ${CMAKE_SOURCE_DIR}/defrag/ntfs_streams.cpp
    ${CMAKE_SOURCE_DIR}/defrag/ntfs_reader.cpp
    ${CMAKE_SOURCE_DIR}/defrag/fat_table.cpp
    ${CMAKE_SOURCE_DIR}/defrag/fat_directory.cpp
    ${CMAKE_SOURCE_DIR}/defrag/fat_reader.cpp
    ${CMAKE_SOURCE_DIR}/defrag/item_tree.cpp)
foreach(target ntfs_record_fuzz run_list_fuzz attribute_list_fuzz fat_directory_fuzz
               volume_image_fuzz)
    lmx_add_fuzzer(${target}
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/${target}.cpp ${lmx_reader_sources}
        LIBS zendrel_core)
endforeach()
