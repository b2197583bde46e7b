# SPDX-License-Identifier: GPL-3.0-or-later
# Builds everything with the sanitizers named in PLUGIN_SCANNER_SANITIZE, a
# comma-separated list for -fsanitize= (for example "address,undefined").
# Included before any target is defined, so the SDK's hosting layer, our code,
# the tests and the test modules are all instrumented (the test modules
# without UndefinedBehaviorSanitizer: see plugin_scanner_module_flags). Works
# with GCC and Clang.

string(REPLACE "," ";" _plugin_scanner_sanitizers "${PLUGIN_SCANNER_SANITIZE}")

# Loadable modules (MODULE libraries: the test modules and the example module)
# stand for third-party plug-in code, which the scanner runs as it is: some
# misbehave on purpose (a store through a null pointer to crash), and
# undefined behaviour there must not end the scan as ours would.
# AddressSanitizer stays on in them. Every function or file that makes a
# module target calls this on it.
function(plugin_scanner_module_flags target)
  if("undefined" IN_LIST _plugin_scanner_sanitizers)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
endfunction()

if(PLUGIN_SCANNER_SANITIZE)
  set(_sanitize_flags "-fsanitize=${PLUGIN_SCANNER_SANITIZE}" -fno-omit-frame-pointer)
  if("undefined" IN_LIST _plugin_scanner_sanitizers)
    # Undefined behaviour ends the process, so a test that meets it fails.
    # The dynamic-type check is left out: plug-in interfaces are a binary
    # interface of virtual tables, and a module (written in C, or built
    # without type information) owes its objects no C++ type information,
    # so every call into such a module would be reported.
    list(APPEND _sanitize_flags -fno-sanitize-recover=undefined -fno-sanitize=vptr)
  endif()
  add_compile_options(${_sanitize_flags})
  add_link_options(${_sanitize_flags})

  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Clang links its runtime statically into executables only, which leaves
    # the runtime's symbols undefined in shared modules (the fixture modules
    # link with --no-undefined). The shared runtime serves both; the rpath
    # lets the programs find it.
    add_link_options(-shared-libsan)
    execute_process(
      COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
      OUTPUT_VARIABLE _sanitizer_runtime_dir
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(_sanitizer_runtime_dir)
      add_link_options("LINKER:-rpath,${_sanitizer_runtime_dir}")
    endif()
  endif()

  message(STATUS "Sanitizers: ${PLUGIN_SCANNER_SANITIZE}")
endif()
