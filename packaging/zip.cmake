# conversor-VERSION-win64.zip: conversor.exe with its papers beside it.
list(APPEND CPACK_GENERATOR ZIP)
conversor_release_file(zip zip)
string(REGEX REPLACE "[.]zip$" "" CPACK_PACKAGE_FILE_NAME ${zip})
