# conversor.exe's version resource and application manifest, compiled into
# the program by the resource compiler (windres, or rc with MSVC).
enable_language(RC)
set(manifest ${CMAKE_CURRENT_BINARY_DIR}/conversor.exe.manifest)
configure_file(windows/conversor.exe.manifest.in ${manifest} @ONLY)
configure_file(windows/conversor.rc.in ${CMAKE_CURRENT_BINARY_DIR}/conversor.rc @ONLY)
target_sources(conversor PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/conversor.rc)
# The resource compiler reads the manifest, but CMake does not know it.
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/conversor.rc TARGET_DIRECTORY conversor
                            PROPERTIES OBJECT_DEPENDS ${manifest})
# MSVC's linker would add a manifest of its own beside this one.
target_link_options(conversor PRIVATE $<$<CXX_COMPILER_ID:MSVC>:/MANIFEST:NO>)
