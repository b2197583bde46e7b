# SPDX-License-Identifier: GPL-3.0-or-later
# Finds GNUstep's GUI library and a GCC that compiles Objective-C++ for it
# (GNUstep on Debian is built for GCC's Objective-C runtime).
#
# Sets GNUSTEP_GUI_FOUND, and then
#   GNUSTEP_GUI_OBJC_FLAGS    defines and -f options of `gnustep-config --objc-flags`
#   GNUSTEP_GUI_INCLUDE_DIRS  its existing include directories
#   GNUSTEP_GUI_LINK_FLAGS    `gnustep-config --gui-libs` without missing -L directories
#   CMAKE_OBJCXX_COMPILER     the C++ compiler when it is GCC, unless already chosen
# or GNUSTEP_GUI_MISSING, the reason it was not found.

set(GNUSTEP_GUI_FOUND FALSE)

find_program(GNUSTEP_CONFIG gnustep-config)
if(NOT GNUSTEP_CONFIG)
  set(GNUSTEP_GUI_MISSING "gnustep-config not found (Debian: gobjc++ libgnustep-gui-dev)")
  return()
endif()

# The Objective-C++ compiler is the C++ compiler, so that both halves of a
# program agree on run-time libraries (sanitizers included).
if(NOT CMAKE_OBJCXX_COMPILER)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(GNUSTEP_GUI_MISSING "GNUstep needs GCC's Objective-C++; the C++ compiler is ${CMAKE_CXX_COMPILER_ID}")
    return()
  endif()
  # GCC compiles Objective-C++ only with its cc1objplus, packaged apart (gobjc++).
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-prog-name=cc1objplus
    OUTPUT_VARIABLE _cc1objplus OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_cc1objplus}" OR NOT EXISTS "${_cc1objplus}")
    set(GNUSTEP_GUI_MISSING "${CMAKE_CXX_COMPILER} cannot compile Objective-C++ (Debian: gobjc++)")
    return()
  endif()
  set(CMAKE_OBJCXX_COMPILER "${CMAKE_CXX_COMPILER}")
endif()

execute_process(COMMAND "${GNUSTEP_CONFIG}" --objc-flags
  OUTPUT_VARIABLE _objc_flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _objc_result)
execute_process(COMMAND "${GNUSTEP_CONFIG}" --gui-libs
  OUTPUT_VARIABLE _gui_libs OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _gui_result)
if(NOT _objc_result EQUAL 0 OR NOT _gui_result EQUAL 0)
  set(GNUSTEP_GUI_MISSING "gnustep-config failed")
  return()
endif()

# gnustep-config also hands out dependency-file, debug, optimisation and
# warning options meant for GNUstep's own makefiles; the build type and the
# targets decide those here.
separate_arguments(_objc_flags UNIX_COMMAND "${_objc_flags}")
set(GNUSTEP_GUI_OBJC_FLAGS "")
set(GNUSTEP_GUI_INCLUDE_DIRS "")
foreach(_flag IN LISTS _objc_flags)
  if(_flag MATCHES "^-I(.+)$")
    if(NOT CMAKE_MATCH_1 STREQUAL "." AND IS_DIRECTORY "${CMAKE_MATCH_1}")
      list(APPEND GNUSTEP_GUI_INCLUDE_DIRS "${CMAKE_MATCH_1}")
    endif()
  elseif(_flag MATCHES "^-(D|f)" OR _flag STREQUAL "-pthread")
    list(APPEND GNUSTEP_GUI_OBJC_FLAGS "${_flag}")
  endif()
endforeach()

separate_arguments(_gui_libs UNIX_COMMAND "${_gui_libs}")
set(GNUSTEP_GUI_LINK_FLAGS "")
foreach(_flag IN LISTS _gui_libs)
  if(_flag MATCHES "^-L(.+)$" AND NOT IS_DIRECTORY "${CMAKE_MATCH_1}")
    continue()
  endif()
  list(APPEND GNUSTEP_GUI_LINK_FLAGS "${_flag}")
endforeach()

find_path(_appkit_dir AppKit/AppKit.h PATHS ${GNUSTEP_GUI_INCLUDE_DIRS} NO_DEFAULT_PATH NO_CACHE)
if(NOT _appkit_dir)
  set(GNUSTEP_GUI_MISSING "AppKit/AppKit.h not found (Debian: libgnustep-gui-dev)")
  return()
endif()

set(GNUSTEP_GUI_FOUND TRUE)
