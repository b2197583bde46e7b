# SPDX-License-Identifier: GPL-3.0-or-later
# The one way tests are registered: every test gets a time limit, so that a
# test that hangs fails at its limit, under its name, instead of holding the
# whole run.
#
#   add_suite_gtests(<target> [TIMEOUT <seconds>] [<gtest_discover_tests arguments>...])
#       every test of a GoogleTest program
#   add_suite_test(NAME <name> COMMAND <command> [<arg>...] [TIMEOUT <seconds>]
#                  [PROPERTIES <property> <value>...])
#       one test
#
# Without TIMEOUT a test gets DART_TESTING_TIMEOUT (120 s). The limits are
# sized for the slowest way the suite runs, the sanitizer build on two busy
# cores, where a test takes up to about ten times as long as in a plain build
# on an idle machine; give a longer TIMEOUT where a test does more than that
# allows. A test registered some other way fails suite.EveryTestHasATimeLimit
# (tests/CMakeLists.txt); DART_TESTING_TIMEOUT also goes into
# DartConfiguration.tcl, where ctest run at the top of the build takes it as
# the limit of such a test.
include_guard(GLOBAL)

# Only the configuration file of CTest is wanted, not its dashboard targets.
set_property(GLOBAL PROPERTY CTEST_TARGETS_ADDED 1)
set(BUILD_TESTING ON)
include(CTest)
include(GoogleTest)

function(add_suite_gtests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT" "PROPERTIES")
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT ${DART_TESTING_TIMEOUT})
  endif()
  # Listing the tests runs the program at build time; a sanitizer build on a
  # busy machine needs more than the default 5 s for it.
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 ${arg_UNPARSED_ARGUMENTS}
    PROPERTIES TIMEOUT ${arg_TIMEOUT} ${arg_PROPERTIES})
endfunction()

function(add_suite_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;TIMEOUT" "PROPERTIES")
  if(NOT arg_NAME)
    message(FATAL_ERROR "add_suite_test: NAME missing")
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT ${DART_TESTING_TIMEOUT})
  endif()
  add_test(NAME ${arg_NAME} ${arg_UNPARSED_ARGUMENTS})
  set_tests_properties(${arg_NAME} PROPERTIES TIMEOUT ${arg_TIMEOUT} ${arg_PROPERTIES})
endfunction()
