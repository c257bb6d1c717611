# conversor-VERSION-win64.zip: conversor.exe with its papers beside it.
list(APPEND CPACK_GENERATOR ZIP)
