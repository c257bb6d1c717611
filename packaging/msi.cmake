# conversor-VERSION-win64.msi, made by wixl (Debian's msitools) from the
# installed layout: `cmake --build --preset windows --target msi`.
#
# wixl leaves three things to chance that this build fixes, so that the MSI
# of one commit is the same byte for byte: the times in its summary
# information (wixl runs under faketime at the build's time stamp), the times
# of the files in its cabinet (the staged files get that time), and the
# package code (derived from what goes in). The product code is derived from
# the fixed upgrade code and the version, so each version has its own and a
# newer one replaces an older one.
find_program(CONVERSOR_WIXL wixl)
find_program(CONVERSOR_MSIBUILD msibuild)
find_program(CONVERSOR_FAKETIME faketime)
if(NOT CONVERSOR_ICON)
  # The shortcut and the list of installed apps show the icon: without its
  # tools there is no MSI, and the target says why.
  add_custom_target(msi
    COMMAND ${CMAKE_COMMAND} -E echo "the MSI needs the icon, made by rsvg-convert and icotool"
            "(apt-get install librsvg2-bin icoutils)"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
  return()
endif()
set(CONVERSOR_UPGRADE_CODE 6A0B1C2D-3E4F-4A5B-8C6D-7E8F9A0B1C2D)
conversor_release_file(msi msi)
set(CONVERSOR_MSI ${PROJECT_BINARY_DIR}/${msi})

# What make-msi.cmake needs, in a file, so that a test can make another
# version of the same MSI (to try the upgrade) by overriding VERSION and
# OUTPUT.
set(msi_settings ${CMAKE_CURRENT_BINARY_DIR}/msi-settings.cmake)
file(CONFIGURE OUTPUT ${msi_settings} @ONLY CONTENT [[
set(defaults
  WXS "@CMAKE_CURRENT_SOURCE_DIR@/windows/conversor.wxs.in"
  STAGE "@CMAKE_CURRENT_BINARY_DIR@/msi-stage"
  OUTPUT "@CONVERSOR_MSI@"
  VERSION "@PROJECT_VERSION@"
  UPGRADE_CODE "@CONVERSOR_UPGRADE_CODE@"
  DESCRIPTION "@PROJECT_DESCRIPTION@"
  EPOCH "@CONVERSOR_SOURCE_DATE_EPOCH@"
  WIXL "@CONVERSOR_WIXL@"
  MSIBUILD "@CONVERSOR_MSIBUILD@"
  FAKETIME "@CONVERSOR_FAKETIME@")
while(defaults)
  list(POP_FRONT defaults name value)
  if(NOT DEFINED ${name})
    set(${name} "${value}")
  endif()
endwhile()
]])

add_custom_target(msi
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_CURRENT_BINARY_DIR}/msi-stage
  # strip writes a time into the PE header: the build's, as for the zip.
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${CONVERSOR_SOURCE_DATE_EPOCH}
          ${CMAKE_COMMAND} --install ${PROJECT_BINARY_DIR} --strip
          --prefix ${CMAKE_CURRENT_BINARY_DIR}/msi-stage
  # The shortcut's icon and the one in the list of installed apps; the
  # installed folder itself holds only the program and its papers.
  COMMAND ${CMAKE_COMMAND} -E copy ${CONVERSOR_ICON} ${CMAKE_CURRENT_BINARY_DIR}/msi-stage
  COMMAND ${CMAKE_COMMAND} -D SETTINGS=${msi_settings}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/make-msi.cmake
  DEPENDS conversor
  BYPRODUCTS ${CONVERSOR_MSI}
  COMMENT "Making ${msi}"
  VERBATIM)
