# SPDX-License-Identifier: GPL-3.0-or-later
# Whether HEADER, as an include names it, is under one of a target's include
# directories (INCLUDE_DIRS, separated by "|"): EXPECT "seen" or "unseen".
#   cmake -DINCLUDE_DIRS=... -DHEADER=scanlib/module_binary.h -DEXPECT=unseen -P header_sight.cmake
string(REPLACE "|" ";" _dirs "${INCLUDE_DIRS}")
set(_seen_in "")
foreach(_dir IN LISTS _dirs)
  if(EXISTS "${_dir}/${HEADER}")
    set(_seen_in "${_dir}")
    break()
  endif()
endforeach()
if(EXPECT STREQUAL "seen" AND NOT _seen_in)
  message(FATAL_ERROR "${HEADER} is under none of ${_dirs}")
elseif(EXPECT STREQUAL "unseen" AND _seen_in)
  message(FATAL_ERROR "${HEADER} is seen in ${_seen_in}")
elseif(NOT EXPECT MATCHES "^(seen|unseen)$")
  message(FATAL_ERROR "EXPECT is seen or unseen, not '${EXPECT}'")
endif()
