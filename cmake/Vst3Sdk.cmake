# SPDX-License-Identifier: GPL-3.0-or-later
# Locates the VST 3 SDK and defines `vst3_sdk_hosting`: the SDK's hosting layer
# (module search, loading, factory and class reading) and the interface ids,
# nothing else of the SDK.
#
# VST3_SDK_ROOT selects an SDK already on disk; otherwise the one fetched by
# scripts/fetch-sdk.sh into third_party/vst3sdk is used (and fetched if absent).

if(NOT VST3_SDK_ROOT)
  set(_fetched_sdk "${PROJECT_SOURCE_DIR}/third_party/vst3sdk")
  if(NOT EXISTS "${_fetched_sdk}/pluginterfaces/base/funknown.h")
    message(STATUS "Fetching the VST 3 SDK into ${_fetched_sdk}")
    execute_process(
      COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/fetch-sdk.sh" "${_fetched_sdk}"
      RESULT_VARIABLE _fetch_result)
    if(NOT _fetch_result EQUAL 0)
      message(FATAL_ERROR "Fetching the VST 3 SDK failed; set VST3_SDK_ROOT to an SDK on disk")
    endif()
  endif()
  set(VST3_SDK_ROOT "${_fetched_sdk}" CACHE PATH "Root of the VST 3 SDK" FORCE)
endif()

if(NOT EXISTS "${VST3_SDK_ROOT}/public.sdk/source/vst/hosting/module.h")
  message(FATAL_ERROR "VST3_SDK_ROOT=${VST3_SDK_ROOT} holds no VST 3 SDK")
endif()

set(_sdk_hosting "${VST3_SDK_ROOT}/public.sdk/source/vst/hosting")
if(APPLE)
  set(_sdk_platform_module "${_sdk_hosting}/module_mac.mm")
elseif(WIN32)
  set(_sdk_platform_module "${_sdk_hosting}/module_win32.cpp")
else()
  set(_sdk_platform_module "${_sdk_hosting}/module_linux.cpp")
endif()

# The SDK's string conversion is replaced by scanlib/sdk_string_convert.cpp,
# which handles characters outside the Basic Multilingual Plane.
add_library(vst3_sdk_hosting OBJECT
  "${_sdk_hosting}/module.cpp"
  "${_sdk_platform_module}"
  "${VST3_SDK_ROOT}/pluginterfaces/base/funknown.cpp"
  "${VST3_SDK_ROOT}/pluginterfaces/base/coreiids.cpp")
target_include_directories(vst3_sdk_hosting SYSTEM PUBLIC "${VST3_SDK_ROOT}")
# Hosts link vst3_gui next to their own copy of the SDK (funknown.cpp, the
# interface ids, stringconvert.cpp). The library's copy, and everything of
# ours that uses it, is compiled with the SDK's two namespaces renamed, so
# that neither copy can take the place of the other or clash with it. The
# interfaces themselves are unchanged: their layout and virtual calls do not
# depend on the namespace's name.
target_compile_definitions(vst3_sdk_hosting PUBLIC Steinberg=vst3_gui_sdk VST3=vst3_gui_sdk_vst3)
target_compile_definitions(vst3_sdk_hosting PUBLIC $<IF:$<CONFIG:Debug>,DEVELOPMENT=1,RELEASE=1>)
target_compile_features(vst3_sdk_hosting PUBLIC cxx_std_17)
if(APPLE)
  set_source_files_properties("${_sdk_platform_module}" PROPERTIES COMPILE_FLAGS "-fobjc-arc")
  target_link_libraries(vst3_sdk_hosting PUBLIC "-framework CoreFoundation" "-framework Foundation")
else()
  target_link_libraries(vst3_sdk_hosting PUBLIC ${CMAKE_DL_LIBS})
endif()

# `vst3_sdk_moduleinfo_parser`: the SDK's reader of moduleinfo.json, as the
# SDK ships it, for plugin_scan_all. Its own namespaces: nothing of it
# meets the renamed copy of the hosting layer.
add_library(vst3_sdk_moduleinfo_parser OBJECT
  "${VST3_SDK_ROOT}/public.sdk/source/vst/moduleinfo/moduleinfoparser.cpp")
target_include_directories(vst3_sdk_moduleinfo_parser SYSTEM PUBLIC "${VST3_SDK_ROOT}")
target_compile_features(vst3_sdk_moduleinfo_parser PUBLIC cxx_std_17)

# `vst3_sdk_host_context`: what a host that instantiates plug-ins needs of the
# SDK beyond the hosting layer: its host application and interface support,
# the connection proxy with its thread check, attribute lists and messages,
# the memory stream, and the ids of the VST 3 and editor interfaces. Not the
# SDK's moduleinfo parser: its header includes <iostream>, whose static
# initialiser would set up the standard streams and the locale at every
# start of plugin_probe (probe/compatibility.cpp reads that JSON itself). Compiled with the same renamed namespaces as
# vst3_sdk_hosting, which it is linked with.
set(_sdk_common "${VST3_SDK_ROOT}/public.sdk/source/common")
if(APPLE)
  set(_sdk_thread_checker "${_sdk_common}/threadchecker_mac.mm")
elseif(WIN32)
  set(_sdk_thread_checker "${_sdk_common}/threadchecker_win32.cpp")
else()
  set(_sdk_thread_checker "${_sdk_common}/threadchecker_linux.cpp")
endif()
add_library(vst3_sdk_host_context OBJECT
  "${_sdk_hosting}/hostclasses.cpp"
  "${_sdk_hosting}/pluginterfacesupport.cpp"
  "${_sdk_hosting}/connectionproxy.cpp"
  "${_sdk_common}/memorystream.cpp"
  "${_sdk_common}/commoniids.cpp"
  "${_sdk_thread_checker}"
  "${VST3_SDK_ROOT}/public.sdk/source/vst/vstinitiids.cpp")
target_link_libraries(vst3_sdk_host_context PUBLIC vst3_sdk_hosting)
