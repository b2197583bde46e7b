# SPDX-License-Identifier: GPL-3.0-or-later
# `plugin_scanner_warnings`: the warnings that every target of ours is built
# with, linked PRIVATE by each (through $<BUILD_INTERFACE:...> where the
# target is installed, so that nothing of it is exported). With
# PLUGIN_SCANNER_WERROR they are errors, as the CI builds have them. The SDK's
# own targets do not link it, and an SDK source built into one of ours is
# given -Wno-error: its warnings are its own.
add_library(plugin_scanner_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(plugin_scanner_warnings INTERFACE -Wall -Wextra $<$<BOOL:${PLUGIN_SCANNER_WERROR}>:-Werror>)
endif()
# The sanitizers' instrumentation makes GCC report uninitialised values that
# are not (its manual warns of -Wmaybe-uninitialized with them; here in the
# standard library's std::function within <regex>), which the plain build
# does not: in the sanitizer build that one stays a warning.
if(PLUGIN_SCANNER_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(plugin_scanner_warnings INTERFACE -Wno-error=maybe-uninitialized)
endif()
