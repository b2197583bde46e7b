# Installation: the programs, the vst3_gui library (shared and static) with its
# headers (include/vst3_gui/: the C interface and the owning C++ layer over
# it), a CMake package for hosts, the man pages, and the Debian package that
# cpack makes of all of it. Every installed path is relative to the
# prefix, so the tree works wherever it is put.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VST3_GUI_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/vst3_gui")

# libvst3_gui.so: the static archive's own objects linked whole, so it follows
# whatever vst3_gui is built from. Only the C interface is exported; the
# export list also hides the standard library's template instances, which
# would otherwise be exported with default visibility. plugin_scanner keeps
# linking the archive.
if(APPLE)
  set(_vst3_gui_exports "${CMAKE_CURRENT_BINARY_DIR}/vst3_gui.exports")
  file(CONFIGURE OUTPUT "${_vst3_gui_exports}" CONTENT "_vst3_gui_*\n")
  set(_vst3_gui_export_option "LINKER:-exported_symbols_list,${_vst3_gui_exports}")
else()
  set(_vst3_gui_exports "${CMAKE_CURRENT_BINARY_DIR}/vst3_gui.map")
  file(CONFIGURE OUTPUT "${_vst3_gui_exports}"
    CONTENT "{\n  global: vst3_gui_*;\n  local: *;\n};\n")
  set(_vst3_gui_export_option "LINKER:--version-script=${_vst3_gui_exports}")
endif()
# The header is the target's only source of its own: the objects come from
# the archive.
add_library(vst3_gui_shared SHARED "${PROJECT_SOURCE_DIR}/scanlib/include/vst3_gui/vst3_gui.h")
target_link_libraries(vst3_gui_shared PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,vst3_gui>")
target_link_options(vst3_gui_shared PRIVATE "${_vst3_gui_export_option}")
set_property(TARGET vst3_gui_shared APPEND PROPERTY LINK_DEPENDS "${_vst3_gui_exports}")
# Before 1.0 a minor version may change the interface, so it is part of the
# SONAME (libvst3_gui.so.0.1); from 1.0 on the major version alone.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(_vst3_gui_soversion ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
else()
  set(_vst3_gui_soversion ${PROJECT_VERSION_MAJOR})
endif()
set_target_properties(vst3_gui_shared PROPERTIES
  OUTPUT_NAME vst3_gui
  VERSION ${PROJECT_VERSION}
  SOVERSION ${_vst3_gui_soversion}
  LINKER_LANGUAGE CXX
  EXPORT_NAME vst3_gui)
set_target_properties(vst3_gui PROPERTIES EXPORT_NAME vst3_gui_static)

install(TARGETS vst3_gui_shared vst3_gui
  EXPORT vst3_guiTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY "${PROJECT_SOURCE_DIR}/scanlib/include/" DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# A stripped install (cpack's) strips the programs and libvst3_gui.so but not
# archives: the archive loses its debug information here, keeping its symbols.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" -S
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:vst3_gui>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")

install(EXPORT vst3_guiTargets NAMESPACE vst3_gui:: DESTINATION ${VST3_GUI_PACKAGE_DIR})
# The C++ run-time library of the archive's code, which the package adds for
# programs that are linked as C (see vst3_guiConfig.cmake.in).
if(APPLE)
  set(VST3_GUI_CXX_RUNTIME c++)
else()
  set(VST3_GUI_CXX_RUNTIME stdc++)
endif()
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/vst3_guiConfig.cmake.in"
  "${CMAKE_CURRENT_BINARY_DIR}/vst3_guiConfig.cmake"
  INSTALL_DESTINATION ${VST3_GUI_PACKAGE_DIR}
  NO_SET_AND_CHECK_MACRO)
# 0.x: a new minor version may change the interface.
write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/vst3_guiConfigVersion.cmake"
  COMPATIBILITY SameMinorVersion)
install(FILES
  "${CMAKE_CURRENT_BINARY_DIR}/vst3_guiConfig.cmake"
  "${CMAKE_CURRENT_BINARY_DIR}/vst3_guiConfigVersion.cmake"
  DESTINATION ${VST3_GUI_PACKAGE_DIR})

# Man pages, compressed as Debian installs them.
set(_man_pages plugin_scanner.1)
if(TARGET plugin_scan_all)
  list(APPEND _man_pages plugin_scan_all.1)
endif()
set(_compressed_man_pages)
foreach(page IN LISTS _man_pages)
  set(source "${PROJECT_SOURCE_DIR}/docs/man/${page}")
  set(compressed "${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz")
  add_custom_command(OUTPUT "${compressed}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/man"
    COMMAND gzip -9 -n -c "${source}" > "${compressed}"
    DEPENDS "${source}"
    VERBATIM)
  list(APPEND _compressed_man_pages "${compressed}")
endforeach()
add_custom_target(man_pages ALL DEPENDS ${_compressed_man_pages})
install(FILES ${_compressed_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# cpack -G DEB: one package with everything above, its run-time dependencies
# computed by dpkg-shlibdeps from the installed binaries. Elsewhere a tarball.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_GENERATOR DEB)
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_PACKAGE_NAME plugin-scanner)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${PLUGIN_SCANNER_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line scanner for VST 3 plug-ins, and its scanning library")
set(CPACK_PACKAGE_DESCRIPTION
  "plugin_scanner loads one VST 3 module in its own process and prints the module's audio processor classes as one line of JSON, or lists the installed modules. The package also holds the vst3_gui library behind it (shared and static, C interface), its header, a CMake package for hosts (find_package(vst3_gui)) and the man pages.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file, so that packages built against libvst3_gui.so get their
# dependency on this one.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/third_party/")
include(CPack)
