# conversor.exe's version resource, application manifest and icon, compiled
# into the program by the resource compiler (windres, or rc with MSVC).
enable_language(RC)
include(icon.cmake)
if(CONVERSOR_ICON)
  # The icon group with the lowest number is the one Explorer shows.
  set(icon_resource "1 ICON \"${CONVERSOR_ICON}\"")
else()
  set(icon_resource "// No icon: rsvg-convert or icotool was missing.")
endif()
set(manifest ${CMAKE_CURRENT_BINARY_DIR}/conversor.exe.manifest)
configure_file(windows/conversor.exe.manifest.in ${manifest} @ONLY)
configure_file(windows/conversor.rc.in ${CMAKE_CURRENT_BINARY_DIR}/conversor.rc @ONLY)
target_sources(conversor PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/conversor.rc)
# The resource compiler reads the manifest and the icon, but CMake does not
# know it.
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/conversor.rc TARGET_DIRECTORY conversor
                            PROPERTIES OBJECT_DEPENDS "${manifest};${CONVERSOR_ICON}")
if(CONVERSOR_ICON)
  add_dependencies(conversor conversor_icon)
endif()
# MSVC's linker would add a manifest of its own beside this one.
target_link_options(conversor PRIVATE $<$<CXX_COMPILER_ID:MSVC>:/MANIFEST:NO>)
