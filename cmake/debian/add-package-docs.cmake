# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) once every component is staged: puts the copyright file
# and a changelog into /usr/share/doc/<package> of every package, as Debian policy asks, and
# lintian's override for a package that is not uploaded to Debian.

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER "${component}" upper)
    set(package "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
    if(NOT package)
        string(TOLOWER "${CPACK_PACKAGE_NAME}-${component}" package)   # CPack's default name
    endif()
    set(root "${CPACK_TEMPORARY_DIRECTORY}/${component}")
    if(NOT IS_DIRECTORY "${root}")
        continue()
    endif()
    set(docdir "${root}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${package}")
    file(MAKE_DIRECTORY "${docdir}")
    file(COPY "${CPACK_ORNCOMMON_DOC_DIR}/copyright" DESTINATION "${docdir}"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

    # The changelog of a package with a Debian revision (0.1.0-1):
    # /usr/share/doc/<package>/changelog.Debian.gz, gzip -9n.
    set(version "${CPACK_PACKAGE_VERSION}")
    if(CPACK_DEBIAN_PACKAGE_RELEASE)
        string(APPEND version "-${CPACK_DEBIAN_PACKAGE_RELEASE}")
    endif()
    set(changelog "${CPACK_TEMPORARY_DIRECTORY}/changelog-${component}")
    file(WRITE "${changelog}"
        "${CPACK_DEBIAN_PACKAGE_SOURCE} (${version}) unstable; urgency=medium\n\n"
        "  * ornCommon ${CPACK_PACKAGE_VERSION}.\n\n"
        " -- ${CPACK_PACKAGE_CONTACT}  ${CPACK_ORNCOMMON_PACKAGE_DATE}\n")
    execute_process(COMMAND gzip -9 -n -c "${changelog}"
                    OUTPUT_FILE "${docdir}/changelog.Debian.gz"
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip failed on ${changelog}")
    endif()
    file(CHMOD "${docdir}/changelog.Debian.gz" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

    # Lintian asks the first upload of a package to Debian to close its ITP bug; these packages
    # are not uploaded to Debian, so there is none to close.
    set(overrides "${root}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides")
    file(MAKE_DIRECTORY "${overrides}")
    file(WRITE "${overrides}/${package}"
        "# Built from the ornCommon source tree, not uploaded to Debian: no ITP bug to close.\n"
        "${package}: initial-upload-closes-no-bugs\n")
    file(CHMOD "${overrides}/${package}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
