# Run by cpack (External generator) with the page staged: the release file is
# the page, byte for byte, under its release name.
file(GLOB_RECURSE staged "${CPACK_TEMPORARY_DIRECTORY}/conversor.html")
list(LENGTH staged count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one staged conversor.html, found: ${staged}")
endif()
set(release "${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.html")
file(COPY_FILE "${staged}" "${release}")
set(CPACK_EXTERNAL_BUILT_PACKAGES "${release}")
