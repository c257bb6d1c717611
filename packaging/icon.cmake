# conversor.ico, drawn from packaging/icon/conversor.svg at each size Windows
# asks for: rsvg-convert (librsvg2-bin) makes one PNG a size and icotool
# (icoutils) puts them in one file; the 256 px image stays a PNG inside it,
# as Windows takes it. Both tools give the same bytes for the same source,
# so the icon, and the exe and MSI that hold it, stay reproducible.
#
# Sets CONVERSOR_ICON to the .ico's path, and conversor_icon is the target
# that makes it; without the tools CONVERSOR_ICON is empty, and the program is
# built without an icon (an error where the release files are checked).
find_program(CONVERSOR_RSVG_CONVERT rsvg-convert)
find_program(CONVERSOR_ICOTOOL icotool)
set(CONVERSOR_ICON "")
if(NOT CONVERSOR_RSVG_CONVERT OR NOT CONVERSOR_ICOTOOL)
  set(why "the icon needs rsvg-convert and icotool (apt-get install librsvg2-bin icoutils)")
  if(CONVERSOR_RELEASE_CHECKS)
    message(FATAL_ERROR "${why}")
  endif()
  message(WARNING "${why}: conversor.exe is built without one")
  return()
endif()

set(svg ${CMAKE_CURRENT_SOURCE_DIR}/icon/conversor.svg)
set(CONVERSOR_ICON ${CMAKE_CURRENT_BINARY_DIR}/conversor.ico)
set(render "")
set(images "")
foreach(size 16 24 32 48 64 256)
  set(png ${CMAKE_CURRENT_BINARY_DIR}/icon-${size}.png)
  list(APPEND render COMMAND ${CONVERSOR_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${svg})
  if(size EQUAL 256)
    list(APPEND images -r ${png})
  else()
    list(APPEND images ${png})
  endif()
endforeach()
add_custom_command(
  OUTPUT ${CONVERSOR_ICON}
  ${render}
  COMMAND ${CONVERSOR_ICOTOOL} -c -o ${CONVERSOR_ICON} ${images}
  DEPENDS ${svg}
  COMMENT "The icon: conversor.ico"
  VERBATIM)
add_custom_target(conversor_icon DEPENDS ${CONVERSOR_ICON})
