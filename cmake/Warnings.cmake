# SPDX-License-Identifier: GPL-3.0-or-later
# `plugin_scanner_warnings`: the warnings that every target of ours is built
# with, linked PRIVATE by each (through $<BUILD_INTERFACE:...> where the
# target is installed, so that nothing of it is exported). With
# PLUGIN_SCANNER_WERROR they are errors, as the CI builds have them. The SDK's
# sources are not built with it: its warnings are its own.
add_library(plugin_scanner_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(plugin_scanner_warnings INTERFACE -Wall -Wextra $<$<BOOL:${PLUGIN_SCANNER_WERROR}>:-Werror>)
endif()
