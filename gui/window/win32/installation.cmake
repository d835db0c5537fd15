# An installation of the Windows build: one folder holding lmx4.exe, zendrel.exe, the companion
# bandprobe.exe with its firewall address list, cleanup.ini and the languages folder. Copied
# anywhere it runs from there. The build keeps one up to date in <build>/installation;
# `cmake --install` puts the same files under CMAKE_INSTALL_PREFIX (the rules are in the top
# CMakeLists.txt). Included after every program target is defined.
set(LMX_INSTALLATION ${CMAKE_BINARY_DIR}/installation)
set(lmx_installed_programs lmx4 zendrel bandprobe)
set(lmx_installed_files ${CMAKE_SOURCE_DIR}/data/cleanup.ini
                        ${CMAKE_SOURCE_DIR}/companion/bandprobe-block.txt)

set(copy_programs "")
foreach(program ${lmx_installed_programs})
    list(APPEND copy_programs COMMAND ${CMAKE_COMMAND} -E copy_if_different
         $<TARGET_FILE:${program}> ${LMX_INSTALLATION}/)
endforeach()
file(GLOB lmx_language_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/languages/*.*)
add_custom_command(
    OUTPUT ${LMX_INSTALLATION}/.complete
    COMMAND ${CMAKE_COMMAND} -E make_directory ${LMX_INSTALLATION}/languages
    ${copy_programs}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${lmx_language_files}
            ${LMX_INSTALLATION}/languages/
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${lmx_installed_files} ${LMX_INSTALLATION}/
    COMMAND ${CMAKE_COMMAND} -E touch ${LMX_INSTALLATION}/.complete
    DEPENDS ${lmx_installed_programs} ${lmx_language_files} ${lmx_installed_files}
    COMMENT "Putting the installation folder together")
add_custom_target(lmx4_installation ALL DEPENDS ${LMX_INSTALLATION}/.complete)
