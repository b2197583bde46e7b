# SPDX-License-Identifier: GPL-3.0-or-later
#
# Installation: the programs, the vst3_gui library (shared and static) with its
# headers (include/vst3_gui/: the C interface, the owning C++ layer over it,
# the editor detach and, where built, the panel), a CMake package and a
# pkg-config file for hosts, the man pages, the licence, and the Debian
# packages that cpack makes of it. Every installed path is relative to the
# prefix, so the tree works wherever it is put.
#
# Components, one Debian package each:
#   programs  plugin_scanner, plugin_probe, plugin_check, plugin_scan_all, plugin_sandbox, their
#             man pages,
#             the bash completion of plugin_scan_all, and the internal
#             libexec/plugin_scanner/plugin_scan_module
#   runtime   libvst3_gui.so.<soversion>, libvst3_gui_client.so.<soversion>
#   dev       the headers, libvst3_gui.so, libvst3_gui.a (and the panel
#             archive where it is built), libvst3_gui_client.so, the CMake
#             package, vst3_gui.pc, vst3_gui_client.pc, the JSON Schema of
#             the programs' output

# The install folders come from cmake/InstallDirs.cmake, included before
# any program's folder.
include(CMakePackageConfigHelpers)

set(VST3_GUI_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/vst3_gui")

install(TARGETS plugin_scanner plugin_probe plugin_check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
# Run by plugin_scan_all, not by people or hosts (they run plugin_scanner):
# no command of its own in PATH, no man page.
install(TARGETS plugin_scan_module RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/plugin_scanner COMPONENT programs)
if(TARGET plugin_scan_all)
  install(TARGETS plugin_scan_all plugin_sandbox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  # Where Debian's bash-completion loads it from when the command is first completed; the
  # build writes it (scan_all/CMakeLists.txt).
  install(FILES "${PLUGIN_SCAN_ALL_COMPLETION}"
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT programs)
endif()

# libvst3_gui.so: the static archive's own objects linked whole, so it follows
# whatever vst3_gui is built from. Only the library interface is exported: the
# fourteen C functions, vst3_gui_version and detach_editor_view. The export list
# also hides the standard library's template instances, which would otherwise
# be exported with default visibility. plugin_scanner keeps linking the
# archive.
if(APPLE)
  set(_vst3_gui_exports "${CMAKE_CURRENT_BINARY_DIR}/vst3_gui.exports")
  file(CONFIGURE OUTPUT "${_vst3_gui_exports}"
    CONTENT "_vst3_gui_*\n__Z18detach_editor_viewP13Vst3GuiHandle\n")
  set(_vst3_gui_export_option "LINKER:-exported_symbols_list,${_vst3_gui_exports}")
else()
  set(_vst3_gui_exports "${CMAKE_CURRENT_BINARY_DIR}/vst3_gui.map")
  file(CONFIGURE OUTPUT "${_vst3_gui_exports}" CONTENT [[{
  global:
    vst3_gui_*;
    extern "C++" { "detach_editor_view(Vst3GuiHandle*)"; };
  local: *;
};
]])
  set(_vst3_gui_export_option "LINKER:--version-script=${_vst3_gui_exports}")
endif()
# The header is the target's only source of its own: the objects come from
# the archive.
add_library(vst3_gui_shared SHARED "${PROJECT_SOURCE_DIR}/scanlib/include/vst3_gui/vst3_gui.h")
target_link_libraries(vst3_gui_shared PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,vst3_gui>")
target_include_directories(vst3_gui_shared INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/scanlib/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_options(vst3_gui_shared PRIVATE "${_vst3_gui_export_option}")
set_property(TARGET vst3_gui_shared APPEND PROPERTY LINK_DEPENDS "${_vst3_gui_exports}")
# What the SONAME promises (README, "ABI"): before 1.0 a minor version may
# change the interface, so it is part of the SONAME (libvst3_gui.so.0.1); from
# 1.0 on the major version alone.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(VST3_GUI_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
else()
  set(VST3_GUI_SOVERSION ${PROJECT_VERSION_MAJOR})
endif()
set_target_properties(vst3_gui_shared PROPERTIES
  OUTPUT_NAME vst3_gui
  VERSION ${PROJECT_VERSION}
  SOVERSION ${VST3_GUI_SOVERSION}
  LINKER_LANGUAGE CXX
  EXPORT_NAME vst3_gui)
set_target_properties(vst3_gui PROPERTIES EXPORT_NAME vst3_gui_static)
set_target_properties(vst3_gui_editor PROPERTIES EXPORT_NAME editor)

set(_vst3_gui_targets vst3_gui_shared vst3_gui vst3_gui_editor)
# libvst3_gui_client.so (client/), where plugin_scan_all is built: the same
# SONAME scheme, its headers in include/vst3_gui_client/.
if(TARGET vst3_gui_client)
  set_target_properties(vst3_gui_client PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${VST3_GUI_SOVERSION}
    EXPORT_NAME client)
  list(APPEND _vst3_gui_targets vst3_gui_client)
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/client/include/" DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
endif()
# The panel's header goes with its library.
set(_vst3_gui_headers)
if(TARGET vst3_gui_panel)
  set_target_properties(vst3_gui_panel PROPERTIES EXPORT_NAME panel)
  list(APPEND _vst3_gui_targets vst3_gui_panel)
  list(APPEND _vst3_gui_headers "${PROJECT_SOURCE_DIR}/scanlib/editor/non_key_panel.h")
endif()
install(TARGETS ${_vst3_gui_targets}
  EXPORT vst3_guiTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY "${PROJECT_SOURCE_DIR}/scanlib/include/" DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
if(_vst3_gui_headers)
  install(FILES ${_vst3_gui_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vst3_gui COMPONENT dev)
endif()
# A stripped install (cpack's) strips the programs and libvst3_gui.so but not
# archives: the archives lose their debug information here, keeping their
# symbols.
set(_archives "$<TARGET_FILE_NAME:vst3_gui>")
if(TARGET vst3_gui_panel)
  string(APPEND _archives ";$<TARGET_FILE_NAME:vst3_gui_panel>")
endif()
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(archive IN ITEMS ${_archives})
      execute_process(COMMAND \"${CMAKE_STRIP}\" -S
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/\${archive}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()" COMPONENT dev)

install(EXPORT vst3_guiTargets NAMESPACE vst3_gui:: DESTINATION ${VST3_GUI_PACKAGE_DIR} COMPONENT dev)
# The C++ run-time library of the archive's code, which the package adds for
# programs that are linked as C (see vst3_guiConfig.cmake.in).
if(APPLE)
  set(VST3_GUI_CXX_RUNTIME c++)
else()
  set(VST3_GUI_CXX_RUNTIME stdc++)
endif()
# Where the package finds the programs and the schema, relative to its prefix.
set(VST3_GUI_SCHEMA_INSTALL_DIR "${CMAKE_INSTALL_DATADIR}/vst3_gui/schema")
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/vst3_guiConfig.cmake.in"
  "${CMAKE_CURRENT_BINARY_DIR}/vst3_guiConfig.cmake"
  INSTALL_DESTINATION ${VST3_GUI_PACKAGE_DIR}
  PATH_VARS CMAKE_INSTALL_BINDIR VST3_GUI_SCHEMA_INSTALL_DIR
  NO_SET_AND_CHECK_MACRO)
# 0.x: a new minor version may change the interface. The basic version file
# takes an EXACT request literally ("0.1" is not "0.1.0"); a request equal as
# a version is exact here.
write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/vst3_guiBasicVersion.cmake"
  COMPATIBILITY SameMinorVersion)
file(READ "${CMAKE_CURRENT_BINARY_DIR}/vst3_guiBasicVersion.cmake" _basic_version)
file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/vst3_guiConfigVersion.cmake" CONTENT "${_basic_version}
if(PACKAGE_VERSION_COMPATIBLE AND PACKAGE_FIND_VERSION VERSION_EQUAL PACKAGE_VERSION)
  set(PACKAGE_VERSION_EXACT TRUE)
endif()
" @ONLY)
install(FILES
  "${CMAKE_CURRENT_BINARY_DIR}/vst3_guiConfig.cmake"
  "${CMAKE_CURRENT_BINARY_DIR}/vst3_guiConfigVersion.cmake"
  DESTINATION ${VST3_GUI_PACKAGE_DIR} COMPONENT dev)

# pkg-config, relocatable: the prefix is found from the file's own place.
file(RELATIVE_PATH _pc_to_prefix "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" _pc_to_prefix "${_pc_to_prefix}")
set(VST3_GUI_PC_PREFIX "\${pcfiledir}/${_pc_to_prefix}")
set(VST3_GUI_PC_LIBS_PRIVATE "-l${CMAKE_DL_LIBS} -l${VST3_GUI_CXX_RUNTIME}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/vst3_gui.pc.in" "${CMAKE_CURRENT_BINARY_DIR}/vst3_gui.pc" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/vst3_gui.pc" DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
if(TARGET vst3_gui_client)
  configure_file("${CMAKE_CURRENT_LIST_DIR}/vst3_gui_client.pc.in" "${CMAKE_CURRENT_BINARY_DIR}/vst3_gui_client.pc" @ONLY)
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/vst3_gui_client.pc" DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT dev)
endif()

# The JSON Schema of what the programs print, for hosts that check or
# generate code from it.
install(FILES "${PROJECT_SOURCE_DIR}/docs/schema/plugin_scanner.schema.json"
  DESTINATION ${VST3_GUI_SCHEMA_INSTALL_DIR} COMPONENT dev)

# `output`: a copy of `source` compressed as Debian installs documentation
# (gzip -9, no name or time stamp in it).
function(add_compressed_copy source output)
  get_filename_component(folder "${output}" DIRECTORY)
  add_custom_command(OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}"
    COMMAND gzip -9 -n -c "${source}" > "${output}"
    DEPENDS "${source}"
    VERBATIM)
endfunction()

# Man pages, compressed as Debian installs them.
set(_man_pages plugin_scanner.1 plugin_probe.1 plugin_check.1)
if(TARGET plugin_scan_all)
  list(APPEND _man_pages plugin_scan_all.1 plugin_sandbox.1)
endif()
set(_compressed_man_pages)
foreach(page IN LISTS _man_pages)
  set(compressed "${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz")
  add_compressed_copy("${PROJECT_SOURCE_DIR}/docs/man/${page}" "${compressed}")
  list(APPEND _compressed_man_pages "${compressed}")
endforeach()
add_custom_target(man_pages ALL DEPENDS ${_compressed_man_pages})
install(FILES ${_compressed_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)

include(DebianPackages)
