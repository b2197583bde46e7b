# Fails, naming them, when tests of the build in BUILD_DIR have no TIMEOUT of
# their own (a test registered without add_suite_gtests or add_suite_test).
# Such a test is bounded only by ctest's default, and only where ctest runs at
# the top of the build.
#   cmake -DCTEST=<ctest> -DBUILD_DIR=<build> -P every_test_has_a_time_limit.cmake
execute_process(COMMAND "${CTEST}" --test-dir "${BUILD_DIR}" --show-only=json-v1
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest --show-only failed (${status})")
endif()
string(JSON count LENGTH "${listing}" tests)
set(unbounded "")
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON test GET "${listing}" tests ${index})
  string(JSON name GET "${test}" name)
  set(bounded FALSE)
  string(JSON properties ERROR_VARIABLE no_properties GET "${test}" properties)
  if(NOT no_properties)
    string(JSON property_count LENGTH "${properties}")
    math(EXPR last_property "${property_count} - 1")
    foreach(property RANGE ${last_property})
      string(JSON property_name GET "${properties}" ${property} name)
      if(property_name STREQUAL "TIMEOUT")
        set(bounded TRUE)
      endif()
    endforeach()
  endif()
  if(NOT bounded)
    list(APPEND unbounded "${name}")
  endif()
endforeach()
list(LENGTH unbounded unbounded_count)
if(unbounded_count GREATER 0)
  list(JOIN unbounded "\n  " names)
  message(FATAL_ERROR "${unbounded_count} of ${count} tests have no TIMEOUT of their own "
    "(register them with add_suite_gtests or add_suite_test):\n  ${names}")
endif()
message(STATUS "all ${count} tests have a TIMEOUT")
