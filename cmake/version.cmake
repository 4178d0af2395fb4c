# One version number: the project's. The main screen shows it as its own fixed
# text and the changelog's newest entry names it; the configure step stops
# when either of them says another. Also gives the release date for the manual
# page: SOURCE_DATE_EPOCH when the environment sets it, else the date of the
# changelog's newest entry, so that the same sources always give the same page.

set(tarvosian_screen_header ${PROJECT_SOURCE_DIR}/screens/main_screen.hpp)
set(tarvosian_changelog ${PROJECT_SOURCE_DIR}/doc/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${tarvosian_screen_header} ${tarvosian_changelog})

file(STRINGS ${tarvosian_screen_header} screen_version_lines REGEX "\" *v[0-9][0-9.]*\"")
list(LENGTH screen_version_lines screen_version_count)
if(NOT screen_version_count EQUAL 1)
  message(FATAL_ERROR "Expected one version text (\"... vX.Y\") in ${tarvosian_screen_header}, "
    "found ${screen_version_count}")
endif()
string(REGEX MATCH "\" *v([0-9][0-9.]*)\"" _ "${screen_version_lines}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "The main screen shows version ${CMAKE_MATCH_1} "
    "(${tarvosian_screen_header}), the project is ${PROJECT_VERSION}: make them agree")
endif()

file(STRINGS ${tarvosian_changelog} changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^${PROJECT_NAME} \\(([^)]+)\\)")
  message(FATAL_ERROR "${tarvosian_changelog} does not begin with a Debian changelog entry")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "The newest changelog entry is version ${CMAKE_MATCH_1}, "
    "the project is ${PROJECT_VERSION}: add an entry to ${tarvosian_changelog}")
endif()

# The newest entry's trailer line: " -- Name <mail>  Wed, 23 Dec 2026 12:00:00 +0000".
file(STRINGS ${tarvosian_changelog} changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT changelog_trailer MATCHES
    ">  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([+-])([0-9][0-9])([0-9][0-9])$")
  message(FATAL_ERROR "Cannot read the date of the newest entry in ${tarvosian_changelog}")
endif()
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month)
if(month LESS 0)
  message(FATAL_ERROR "Unknown month ${CMAKE_MATCH_2} in ${tarvosian_changelog}")
endif()
math(EXPR month "${month} + 1")
# Seconds since 1970 of that moment: days counted from 1 March 0000 (so that a
# leap day falls at the end of a year), less those up to 1 January 1970.
set(march_year ${year})
set(march_month ${month})
if(month LESS_EQUAL 2)
  math(EXPR march_year "${year} - 1")
  math(EXPR march_month "${month} + 12")
endif()
math(EXPR days "365 * ${march_year} + ${march_year} / 4 - ${march_year} / 100 + ${march_year} / 400
  + (153 * (${march_month} - 3) + 2) / 5 + ${day} - 1 - 719468")
math(EXPR TARVOSIAN_CHANGELOG_EPOCH "${days} * 86400 + ${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60
  + ${CMAKE_MATCH_6} - (${CMAKE_MATCH_7}1) * (${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")

# The build's date in `format` (string(TIMESTAMP)'s): SOURCE_DATE_EPOCH where
# it is set, which string(TIMESTAMP) reads itself, else the changelog's.
function(tarvosian_build_date out format)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    string(TIMESTAMP date "${format}" UTC)
  else()
    # The environment is the whole run's, not the function's: set it for
    # this one call only.
    set(ENV{SOURCE_DATE_EPOCH} ${TARVOSIAN_CHANGELOG_EPOCH})
    string(TIMESTAMP date "${format}" UTC)
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  set(${out} "${date}" PARENT_SCOPE)
endfunction()
tarvosian_build_date(TARVOSIAN_DATE "%Y-%m-%d")
