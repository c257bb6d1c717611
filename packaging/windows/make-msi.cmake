# Makes the MSI from a staged install folder. Run with cmake -P, with
# SETTINGS naming the build's msi-settings.cmake, which gives these unless
# they are set on the command line:
#   WXS           the WiX source template
#   STAGE         the folder holding conversor.exe, LEAME.txt, LICENSE.txt and
#                 conversor.ico
#   OUTPUT        the .msi to write
#   VERSION       the product version
#   UPGRADE_CODE  the GUID every version shares
#   DESCRIPTION   the package's description
#   EPOCH         the build's time stamp, in seconds since 1970
#   WIXL, MSIBUILD, FAKETIME  the tools' paths
include(${SETTINGS})
foreach(tool WIXL MSIBUILD FAKETIME)
  if(NOT ${tool} OR ${tool} MATCHES "-NOTFOUND$")
    string(TOLOWER ${tool} name)
    message(FATAL_ERROR "${name} not found: the MSI needs wixl, msibuild (apt-get install wixl "
                        "msitools) and faketime (apt-get install faketime)")
  endif()
endforeach()

set(PROJECT_VERSION ${VERSION})
set(PROJECT_DESCRIPTION ${DESCRIPTION})
set(CONVERSOR_UPGRADE_CODE ${UPGRADE_CODE})
string(UUID CONVERSOR_PRODUCT_CODE NAMESPACE ${UPGRADE_CODE} NAME "conversor ${VERSION}"
       TYPE SHA1 UPPER)
configure_file(${WXS} ${STAGE}/conversor.wxs @ONLY)

# The package code names this very package: it is derived from all it holds.
set(contents "${VERSION}")
foreach(file conversor.wxs conversor.exe LEAME.txt LICENSE.txt conversor.ico)
  file(SHA256 ${STAGE}/${file} digest)
  string(APPEND contents " ${file}=${digest}")
endforeach()
string(UUID package_code NAMESPACE ${UPGRADE_CODE} NAME "${contents}" TYPE SHA1 UPPER)

set(ENV{SOURCE_DATE_EPOCH} ${EPOCH})
string(TIMESTAMP when "%Y-%m-%d %H:%M:%S" UTC)
set(ENV{TZ} UTC)
execute_process(COMMAND touch -d @${EPOCH} conversor.exe LEAME.txt LICENSE.txt conversor.ico
                WORKING_DIRECTORY ${STAGE} COMMAND_ERROR_IS_FATAL ANY)
# wixl finds File/@Source relative to its working folder.
execute_process(COMMAND ${FAKETIME} -f "${when}" ${WIXL} --arch x64 -o ${OUTPUT} conversor.wxs
                WORKING_DIRECTORY ${STAGE} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${FAKETIME} -f "${when}" ${MSIBUILD} ${OUTPUT}
                        -s "${DESCRIPTION}" "The conversor authors" "x64;3082" "{${package_code}}"
                COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "${OUTPUT}: product {${CONVERSOR_PRODUCT_CODE}}, package {${package_code}}")
