# Build settings shared by every target of this project.

if(ORNCOMMON_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_compile_options(-Wall -Wextra)
    if(ORNCOMMON_DEVELOPER_MODE)
        add_compile_options(-Wshadow -Werror)
    endif()
endif()
if(ORNCOMMON_DEVELOPER_MODE)
    add_compile_definitions(QT_FORCE_ASSERTS)
endif()

# Catches most Qt 6 breakage while building against Qt 5, for all code of the project.
add_compile_definitions(QT_DISABLE_DEPRECATED_BEFORE=0x050F00 QT_NO_FOREACH)

# Stricter string handling for the library itself: no implicit conversions from char *.
function(orn_strict_qt target)
    target_compile_definitions(${target} PRIVATE
        QT_NO_CAST_FROM_ASCII
        QT_NO_CAST_TO_ASCII
        QT_NO_CAST_FROM_BYTEARRAY
        QT_NO_URL_CAST_FROM_STRING
        QT_USE_QSTRINGBUILDER
        QT_NO_KEYWORDS
        QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
endfunction()

# orn_public_headers(<subdir> <header>...)
# Makes the headers of src/<subdir> reachable as <ornCommon/<subdir>/<header>> in the build tree
# (through forwarding headers, so edits need no re-configure) and installs them there (below
# ORNCOMMON_INSTALL_INCLUDEDIR, in the install component development).
function(orn_public_headers subdir)
    foreach(header IN LISTS ARGN)
        get_filename_component(name "${header}" NAME)
        set(forward "${ORNCOMMON_INCLUDE_DIR}/ornCommon/${subdir}/${name}")
        file(CONFIGURE OUTPUT "${forward}"
             CONTENT "#include \"${CMAKE_CURRENT_SOURCE_DIR}/${header}\"\n")
        if(ORNCOMMON_INSTALL)
            install(FILES "${header}"
                    DESTINATION "${ORNCOMMON_INSTALL_INCLUDEDIR}/ornCommon/${subdir}"
                    COMPONENT development)
        endif()
    endforeach()
    target_sources(ornCommon PRIVATE ${ARGN})
endfunction()

# orn_add_test(<name> SOURCES <file>... [LIBRARIES <lib>...])
# One QtTest executable, registered with CTest and run with the offscreen platform.
function(orn_add_test name)
    cmake_parse_arguments(arg "" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ornCommon::ornCommon ${ORN_QT}::Test ${arg_LIBRARIES})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_FATAL_WARNINGS=0"
        TIMEOUT 600)
endfunction()
