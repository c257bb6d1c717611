# conversor(1) in Spanish, the program's own language, and in English; gzip'd
# with no name and no time in the header, as Debian installs manual pages.
set(manpages conversor.1.in man1 conversor.es.1.in es/man1)
while(manpages)
  list(POP_FRONT manpages source section)
  string(REPLACE "/" "_" stem ${section})
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${stem}/conversor.1)
  configure_file(${PROJECT_SOURCE_DIR}/doc/${source} ${page} @ONLY)
  add_custom_command(OUTPUT ${page}.gz
                     COMMAND gzip -9 -n -c ${page} > ${page}.gz
                     DEPENDS ${page} VERBATIM)
  list(APPEND manpage_files ${page}.gz)
  list(APPEND manpage_sources ${page})
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/${section})
endwhile()
add_custom_target(manpages ALL DEPENDS ${manpage_files})
# For the tests, which check the pages as written, before compression.
set(manpage_sources ${manpage_sources} PARENT_SCOPE)
