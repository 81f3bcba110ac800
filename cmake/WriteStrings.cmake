# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the build's string table: the table of the sources with
# "release_date" set to RELEASE_DATE.
# cmake -DSOURCE=<en.json> -DOUTPUT=<en.json> -DRELEASE_DATE=<YYYYMMDD> -P WriteStrings.cmake
file(READ "${SOURCE}" table)
string(JSON kind ERROR_VARIABLE failure TYPE "${table}")
if(failure OR NOT kind STREQUAL "OBJECT")
  message(FATAL_ERROR "${SOURCE} is not a JSON object: ${failure}")
endif()
string(JSON table SET "${table}" release_date "\"${RELEASE_DATE}\"")
get_filename_component(folder "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
file(WRITE "${OUTPUT}.part" "${table}\n")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
