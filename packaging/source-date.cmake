# The one time stamp of a build: every release file takes its times from it,
# so that two builds of one commit come out the same byte for byte.
#
# SOURCE_DATE_EPOCH is honoured when set; otherwise it is the time of the
# commit being built, and for a source tree without git noon (UTC) of the
# release day of this version. It is put in the environment of the
# configure step too, so that string(TIMESTAMP) and CPack read it.
#
# The release day is the date of this version's entry in CHANGELOG.md
# ("## VERSION - YYYY-MM-DD"), at 12:00 UTC, counted in days from 1970-01-01
# by the proleptic Gregorian calendar.
#
# What is read here is declared as the configure step's input, so that a new
# changelog entry or a new commit configures the build again by itself.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md release_heading
     REGEX "^## ${PROJECT_VERSION} - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
set(CONVERSOR_RELEASE_EPOCH none)  # no entry yet: the version test fails
if(release_heading MATCHES "([0-9]+)-0?([0-9]+)-0?([0-9]+)$")
  set(release_year ${CMAKE_MATCH_1})
  set(release_month ${CMAKE_MATCH_2})
  set(release_day ${CMAKE_MATCH_3})
  if(release_month LESS_EQUAL 2)
    math(EXPR release_year "${release_year} - 1")
    math(EXPR release_month "${release_month} + 9")
  else()
    math(EXPR release_month "${release_month} - 3")
  endif()
  math(EXPR era_year "${release_year} % 400")
  math(EXPR CONVERSOR_RELEASE_EPOCH
       "((${release_year} / 400) * 146097 + ${era_year} * 365 + ${era_year} / 4
         - ${era_year} / 100 + (153 * ${release_month} + 2) / 5 + ${release_day} - 1
         - 719468) * 86400 + 43200")
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(CONVERSOR_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  set(CONVERSOR_SOURCE_DATE_EPOCH "")
  find_package(Git QUIET)
  if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE CONVERSOR_SOURCE_DATE_EPOCH
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # The commit is named by HEAD, and on a branch by the branch's ref, a
    # file of its own or a line of packed-refs; HEAD's log grows with every
    # commit and checkout, even of a branch whose ref is packed. In a
    # worktree these live in the main checkout's .git, which git names.
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" symbolic-ref -q HEAD
                    OUTPUT_VARIABLE head_ref OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" rev-parse
                            --path-format=absolute --git-path HEAD --git-path logs/HEAD --git-path packed-refs
                            --git-path "${head_ref}"
                    OUTPUT_VARIABLE head_files OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REPLACE "\n" ";" head_files "${head_files}")
    foreach(file IN LISTS head_files)
      if(EXISTS "${file}" AND NOT IS_DIRECTORY "${file}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
      endif()
    endforeach()
  endif()
  if(NOT CONVERSOR_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    if(NOT CONVERSOR_RELEASE_EPOCH MATCHES "^[0-9]+$")
      message(FATAL_ERROR "No git and no SOURCE_DATE_EPOCH, and CHANGELOG.md has no entry "
                          "\"## ${PROJECT_VERSION} - YYYY-MM-DD\" to date the release files")
    endif()
    set(CONVERSOR_SOURCE_DATE_EPOCH ${CONVERSOR_RELEASE_EPOCH})
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${CONVERSOR_SOURCE_DATE_EPOCH}")
endif()
string(TIMESTAMP CONVERSOR_DATE "%Y-%m-%d" UTC)
