# Writes the type information of the Qt 5 QML module (plugins.qmltypes) with qmlplugindump, which
# loads the built plugin on the offscreen platform and describes the types it registers.
#   cmake -DDUMPER=<qmlplugindump> -DIMPORT_DIR=<build QML directory> -DURI=<module>
#         -DVERSION=<major.minor> -DOUTPUT=<file> [-DPRELOAD=<sanitizer runtime>]
#         [-DDEPENDENCIES=<json file>] -P dumpqmltypes.cmake
# The import directory is given as "." from inside it: qmlplugindump writes its command line into
# the file, which the packages ship, so it must name no directory of the build machine.
# PRELOAD names the AddressSanitizer runtime of a sanitized build, which has to come first in a
# program (qmlplugindump) that is not built with it.
# DEPENDENCIES names the modules the module imports (qmlplugindump's -dependencies), for a module
# with QML files, whose imports qmlplugindump cannot find out by itself.

foreach(arg DUMPER IMPORT_DIR URI VERSION OUTPUT)
    if(NOT DEFINED ${arg})
        message(FATAL_ERROR "dumpqmltypes.cmake: ${arg} is not set")
    endif()
endforeach()

set(ENV{QT_QPA_PLATFORM} offscreen)
if(PRELOAD)
    set(ENV{LD_PRELOAD} "${PRELOAD}")
    set(ENV{ASAN_OPTIONS} detect_leaks=0)
endif()
set(options -noforceqtquick)
if(DEPENDENCIES)
    set(options -dependencies "${DEPENDENCIES}")
endif()
execute_process(
    COMMAND "${DUMPER}" -nonrelocatable ${options} "${URI}" "${VERSION}" .
    WORKING_DIRECTORY "${IMPORT_DIR}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE types
    ERROR_VARIABLE errors
    TIMEOUT 120)
# qmlplugindump can exit with 0 and describe nothing when the plugin registers no type.
if(NOT result EQUAL 0 OR NOT types MATCHES "exports: \\[\"${URI}/")
    message(FATAL_ERROR "qmlplugindump did not describe ${URI} ${VERSION} (${result}):\n"
                        "${errors}${types}")
endif()
file(WRITE "${OUTPUT}" "${types}")
