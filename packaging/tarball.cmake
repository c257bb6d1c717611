# conversor-VERSION-Linux.tar.gz (a cross build's conversor-VERSION-Linux-ARCH):
# the installed layout under one folder, with LICENSE and CHANGELOG.md beside
# the README.
list(APPEND CPACK_GENERATOR TGZ)
conversor_release_file(tar.gz tarball)
string(REGEX REPLACE "[.]tar[.]gz$" "" CPACK_PACKAGE_FILE_NAME ${tarball})
