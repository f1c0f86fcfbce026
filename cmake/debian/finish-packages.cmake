# Run by CPack (CPACK_POST_BUILD_SCRIPTS) on the packages it has built: gives them what CPack's
# Debian generator cannot write.
#  - Multi-Arch: the field of CPACK_ORNCOMMON_MULTIARCH_<package> (same for the libraries and
#    QML modules, so that packages of several architectures install together; foreign for the
#    documentation);
#  - no maintainer scripts that call ldconfig: CPack writes a postinst and a postrm for every
#    package with a library in /usr/lib, but the runtime packages' trigger (cmake/debian/triggers)
#    is how Debian runs ldconfig, once for all packages of an installation.

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(name "${deb}" NAME)
    string(REGEX REPLACE "_.*$" "" package "${name}")
    set(root "${CPACK_TEMPORARY_DIRECTORY}/finished/${package}")
    file(REMOVE_RECURSE "${root}")
    file(MAKE_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}/finished")
    execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${root}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "dpkg-deb could not unpack ${deb}")
    endif()

    string(REPLACE "-" "_" variable "${package}")
    set(multiarch "${CPACK_ORNCOMMON_MULTIARCH_${variable}}")
    if(multiarch)
        file(READ "${root}/DEBIAN/control" control)
        string(REGEX REPLACE "(^|\n)Architecture: ([^\n]*)\n"
               "\\1Architecture: \\2\nMulti-Arch: ${multiarch}\n" control "${control}")
        if(NOT control MATCHES "\nMulti-Arch: ")
            message(FATAL_ERROR "${package}: no Architecture field in its control file")
        endif()
        file(WRITE "${root}/DEBIAN/control" "${control}")
    endif()

    foreach(script postinst postrm)
        set(file "${root}/DEBIAN/${script}")
        if(NOT EXISTS "${file}")
            continue()
        endif()
        # CPack's script: a shell line, set -e and an if around ldconfig; anything else stays.
        file(STRINGS "${file}" lines)
        list(FILTER lines EXCLUDE REGEX "^(#!/bin/sh|set -e|if \\[ .*\\]; then|[ \t]*ldconfig|fi|[ \t]*)$")
        if(lines)
            message(FATAL_ERROR "${package}: ${script} does more than call ldconfig: ${lines}")
        endif()
        file(REMOVE "${file}")
    endforeach()

    execute_process(COMMAND dpkg-deb --root-owner-group --build "${root}" "${deb}"
                    OUTPUT_QUIET RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "dpkg-deb could not build ${deb} again")
    endif()
endforeach()
