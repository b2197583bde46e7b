# SPDX-License-Identifier: GPL-3.0-or-later
# Builds every target as Debian builds its packages: the flags of
# `dpkg-buildflags` with DEB_BUILD_MAINT_OPTIONS=hardening=+all (stack
# protector, _FORTIFY_SOURCE=2, format checks, full RELRO with immediate
# binding), with the stack-clash and control-flow protection that later dpkg
# versions add. The programs parse what untrusted module code hands them.
# Included after Sanitizers.cmake. _FORTIFY_SOURCE needs the optimiser and
# is left out of Debug builds, and of the sanitizer and fuzzing builds, whose
# run-time intercepts the same functions.
if(NOT PLUGIN_SCANNER_HARDENING OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()

include(CheckCXXCompilerFlag)
# Each entry is tried as it stands: -Werror=format-security needs -Wformat.
foreach(_flags -fstack-protector-strong -fstack-clash-protection -fcf-protection "-Wformat -Werror=format-security")
  string(MAKE_C_IDENTIFIER "PLUGIN_SCANNER_HAS ${_flags}" _known)
  check_cxx_compiler_flag("${_flags}" ${_known})
  if(${_known})
    separate_arguments(_flag_list UNIX_COMMAND "${_flags}")
    add_compile_options(${_flag_list})
  endif()
endforeach()
if(NOT PLUGIN_SCANNER_SANITIZE AND NOT PLUGIN_SCANNER_FUZZ)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
# Immediate binding costs a scan nothing a user sees (docs/performance.md);
# bench/hardening.sh turns it off to measure that.
option(PLUGIN_SCANNER_BIND_NOW "Link with -z now: immediate binding, for full RELRO" ON)
mark_as_advanced(PLUGIN_SCANNER_BIND_NOW)
if(NOT APPLE)
  add_link_options(LINKER:-z,relro)
  if(PLUGIN_SCANNER_BIND_NOW)
    add_link_options(LINKER:-z,now)
  endif()
endif()
