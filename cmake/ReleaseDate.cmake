# SPDX-License-Identifier: GPL-3.0-or-later
# The release date of the build: eight digits, year, month and day, written
# into the build's string table as "release_date"; the update check offers
# only releases published after it.
#
# velorin_release_date(<out>) answers the cache variable VELORIN_RELEASE_DATE
# when it is set, else the date of the last commit (today's date, in UTC,
# outside a git checkout). A value that is not a date of eight digits stops
# the configuration.
#
# Run as a script (cmake -DVELORIN_RELEASE_DATE=... -P ReleaseDate.cmake) it
# only checks the value.

set(VELORIN_RELEASE_DATE_CHECKOUT ${CMAKE_CURRENT_LIST_DIR}/..)

function(velorin_release_date out)
  set(date "${VELORIN_RELEASE_DATE}")
  if(date STREQUAL "")
    find_package(Git QUIET)
    if(GIT_FOUND)
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${VELORIN_RELEASE_DATE_CHECKOUT} log -1 --format=%cd --date=format:%Y%m%d
        OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
      if(failed)
        set(date "")
      endif()
    endif()
    if(date STREQUAL "")
      string(TIMESTAMP date "%Y%m%d" UTC)
    endif()
  endif()
  if(NOT date MATCHES "^[0-9][0-9][0-9][0-9](0[1-9]|1[0-2])(0[1-9]|[12][0-9]|3[01])$")
    message(FATAL_ERROR "VELORIN_RELEASE_DATE must be a date of eight digits, year, month and day "
                        "(such as 20230215), not \"${date}\"")
  endif()
  set(${out} "${date}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  velorin_release_date(date)
  message(STATUS "release date ${date}")
endif()
