# SPDX-License-Identifier: GPL-3.0-or-later
# The install folders, set once before any folder of the build reads them
# (plugin_scan_all is told where the internal programs are from them).
# Libraries go to the multiarch folder where the platform has one
# (lib/x86_64-linux-gnu on Debian), whatever the prefix.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)
