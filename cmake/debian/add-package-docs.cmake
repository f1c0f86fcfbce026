# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) once every component is staged: puts the copyright file
# and a changelog into /usr/share/doc/<package> of every package, as Debian policy asks.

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

    # A native package's changelog: /usr/share/doc/<package>/changelog.gz, gzip -9n.
    set(changelog "${CPACK_TEMPORARY_DIRECTORY}/changelog-${component}")
    file(WRITE "${changelog}"
        "${CPACK_DEBIAN_PACKAGE_SOURCE} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
        "  * ornCommon ${CPACK_PACKAGE_VERSION}.\n\n"
        " -- ${CPACK_PACKAGE_CONTACT}  ${CPACK_ORNCOMMON_PACKAGE_DATE}\n")
    execute_process(COMMAND gzip -9 -n -c "${changelog}"
                    OUTPUT_FILE "${docdir}/changelog.gz"
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip failed on ${changelog}")
    endif()
    file(CHMOD "${docdir}/changelog.gz" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
