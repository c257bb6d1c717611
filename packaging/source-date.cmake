# The one time stamp of a build: every release file takes its times from it,
# so that two builds of one commit come out the same byte for byte.
#
# SOURCE_DATE_EPOCH is honoured when set; otherwise it is the time of the
# commit being built, and for a source tree without git a fixed time on the
# release day of this version. It is put in the environment of the
# configure step too, so that string(TIMESTAMP) and CPack read it.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(CONVERSOR_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  set(CONVERSOR_SOURCE_DATE_EPOCH "")
  find_package(Git QUIET)
  if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE CONVERSOR_SOURCE_DATE_EPOCH
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT CONVERSOR_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    set(CONVERSOR_SOURCE_DATE_EPOCH 1797768000)  # 2026-12-20 12:00 UTC, release of 1.3.0
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${CONVERSOR_SOURCE_DATE_EPOCH}")
endif()
string(TIMESTAMP CONVERSOR_DATE "%Y-%m-%d" UTC)
