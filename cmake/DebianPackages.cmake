# SPDX-License-Identifier: GPL-3.0-or-later
#
# The packages that cpack makes of the install components (Install.cmake), as
# Debian splits a library: plugin-scanner (the programs), libvst3-gui<soversion>
# (the run-time libraries, vst3_gui and its client, named after vst3_gui's
# SONAME) and libvst3-gui-dev. Each has
# its copyright file and changelog in /usr/share/doc/<package>. Elsewhere than
# Linux, one tarball.

set(VST3_GUI_RUNTIME_PACKAGE "libvst3-gui${VST3_GUI_SOVERSION}")
set(_packages programs plugin-scanner runtime ${VST3_GUI_RUNTIME_PACKAGE} dev libvst3-gui-dev)

set(_changelog "${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz")
add_compressed_copy("${PROJECT_SOURCE_DIR}/packaging/debian/changelog" "${_changelog}")
add_custom_target(package_changelog ALL DEPENDS "${_changelog}")
while(_packages)
  list(POP_FRONT _packages component package)
  set(doc "${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}")
  install(FILES "${PROJECT_SOURCE_DIR}/packaging/debian/copyright" "${_changelog}"
    DESTINATION "${doc}" COMPONENT ${component})
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
endwhile()

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_GENERATOR DEB)
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_PACKAGE_NAME plugin-scanner)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${PLUGIN_SCANNER_PACKAGE_CONTACT}")
# Each package's description starts with its own synopsis line; a package
# summary would be put in front of every one of them.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs runtime dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "command-line scanner for VST 3 plug-ins
plugin_scanner loads one VST 3 module in its own process and prints the
module's audio processor classes as one line of JSON, or lists the installed
modules. plugin_probe describes one module as a host records it: the factory,
every class, and the buses, parameters, latency and editor of each audio
class, from an instance made in a process of its own. plugin_scan_all scans
every installed module, each in a scanner process of its own, with time
limits, each contained by plugin_sandbox in namespaces whose end takes every
process that the scan started.")

# The run-time library. Its shlibs and symbols files let packages built
# against it depend on this minor version or later, not on one patch release. Its dependencies
# are computed at packaging time (vst3_gui_cpack.cmake), and ldconfig runs by
# the trigger: cpack's own shared-library handling would add maintainer
# scripts that call ldconfig.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "library to scan VST 3 plug-in modules
vst3_gui loads a VST 3 module and returns its audio processor classes and the
reason of a failure, or the installed modules, through a C interface of
fourteen functions. It also detaches a plug-in's editor view from its window.
vst3_gui_client runs plugin_scan_all for a host, which scans each module in a
sandboxed process of its own, and hands over each module's result and the
run's progress as they come.
.
This package holds the shared libraries.")
# The client runs the programs' plugin_scan_all, found beside it.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "plugin-scanner (>= ${PROJECT_VERSION})")
set(_control "${CMAKE_CURRENT_BINARY_DIR}/packaging/runtime")
set(_shlibs "libvst3_gui ${VST3_GUI_SOVERSION} ${VST3_GUI_RUNTIME_PACKAGE} (>= ${PROJECT_VERSION})\n")
if(TARGET vst3_gui_client)
  string(APPEND _shlibs "libvst3_gui_client ${VST3_GUI_SOVERSION} ${VST3_GUI_RUNTIME_PACKAGE} (>= ${PROJECT_VERSION})\n")
endif()
file(CONFIGURE OUTPUT "${_control}/shlibs" CONTENT "${_shlibs}")
file(CONFIGURE OUTPUT "${_control}/triggers" CONTENT "activate-noawait ldconfig\n")
# The symbols file names the version that brought each exported function, so
# that a package built against the library asks for no later one than it
# uses. A new export gets its line there (the package test compares the file
# with the library's exports).
set(_symbols "${PROJECT_SOURCE_DIR}/packaging/debian/${VST3_GUI_RUNTIME_PACKAGE}.symbols")
if(NOT EXISTS "${_symbols}")
  message(FATAL_ERROR "No ${_symbols}: a new SONAME needs its symbols file")
endif()
configure_file("${_symbols}" "${_control}/symbols" COPYONLY)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${_control}/shlibs;${_control}/symbols;${_control}/triggers")

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${VST3_GUI_RUNTIME_PACKAGE} (= ${PROJECT_VERSION})")
if(TARGET vst3_gui_panel)
  # The panel archive is linked with GNUstep's GUI library.
  set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "libgnustep-gui-dev")
endif()
set(CPACK_DEBIAN_DEV_DESCRIPTION "library to scan VST 3 plug-in modules - development files
vst3_gui loads a VST 3 module and returns its audio processor classes and the
reason of a failure, or the installed modules, through a C interface of
fourteen functions. It also detaches a plug-in's editor view from its window.
vst3_gui_client runs plugin_scan_all for a host, which scans each module in a
sandboxed process of its own, and hands over each module's result and the
run's progress as they come.
.
This package holds the headers, the static library, the CMake package, the
pkg-config files and the JSON Schema of the programs' output.")

set(_client_library)
if(TARGET vst3_gui_client)
  set(_client_library "\"$<TARGET_FILE:vst3_gui_client>\"")
endif()
file(GENERATE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/vst3_gui_cpack.cmake" CONTENT "
# Read by cpack: the run-time package's Depends, from dpkg-shlibdeps.
if(CPACK_GENERATOR STREQUAL \"DEB\")
  set(work \"${CMAKE_CURRENT_BINARY_DIR}/packaging/shlibdeps\")
  file(MAKE_DIRECTORY \"\${work}/debian\")
  file(WRITE \"\${work}/debian/control\" \"\")
  execute_process(COMMAND dpkg-shlibdeps -O \"$<TARGET_FILE:vst3_gui_shared>\" ${_client_library}
    WORKING_DIRECTORY \"\${work}\" OUTPUT_VARIABLE depends RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT depends MATCHES \"^shlibs:Depends=(.+)$\")
    message(FATAL_ERROR \"dpkg-shlibdeps failed for the run-time libraries (\${status}): \${depends}\")
  endif()
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS \"\${CMAKE_MATCH_1}\")
endif()
")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_BINARY_DIR}/vst3_gui_cpack.cmake")
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/third_party/")
include(CPack)
