# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) once every component is staged: strips every ELF file
# as Debian's dh_strip does, so that no .comment or .note section is left (CPack's own strip
# keeps them).

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/${component}/*")
    foreach(file IN LISTS files)
        if(IS_SYMLINK "${file}")
            continue()
        endif()
        file(READ "${file}" magic LIMIT 4 HEX)
        if(NOT magic STREQUAL "7f454c46")   # "\177ELF"
            continue()
        endif()
        execute_process(COMMAND "${CPACK_ORNCOMMON_STRIP}" --remove-section=.comment
                                --remove-section=.note --strip-unneeded "${file}"
                        RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "${CPACK_ORNCOMMON_STRIP} failed on ${file}")
        endif()
    endforeach()
endforeach()
