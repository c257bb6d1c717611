# conversor-VERSION-Linux.tar.gz: the installed layout under one folder, with
# LICENSE and CHANGELOG.md beside the README.
list(APPEND CPACK_GENERATOR TGZ)
