# conversor-VERSION-web.html: the page itself, the one file a user opens from
# disk or a static host serves. CPack's External generator stages it, and
# web-package.cmake copies it out under the release name.
install(FILES ${CONVERSOR_PAGE} DESTINATION .)
set(CPACK_SYSTEM_NAME web)
set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/web-package.cmake)
conversor_release_file(html page_file)
string(REGEX REPLACE "[.]html$" "" CPACK_PACKAGE_FILE_NAME ${page_file})
