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
# ORNCOMMON_INSTALL_INCLUDEDIR, in the install component development). Each class, struct and
# enum class that a header defines at the top of its namespace also gets a CamelCase header
# named after it, <ornCommon/FlatProxyModel>, as Qt's and KDE's classes have.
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
        orn_camelcase_headers("${subdir}/${name}" "${CMAKE_CURRENT_SOURCE_DIR}/${header}")
    endforeach()
    target_sources(ornCommon PRIVATE ${ARGN})
endfunction()

# orn_camelcase_headers(<subdir>/<header> <source file>): the CamelCase headers of the types that
# <source file> defines (a line "class [ORNCOMMON_EXPORT] Name ..." without a ';', at the start
# of the line as the namespaces are not indented), each one line that includes the header. Read
# at configure time; the strict-header check (tests/headers) fails on a class without its header.
function(orn_camelcase_headers relative source)
    file(STRINGS "${source}" definitions REGEX "^(class|struct|enum class) [^;]*$")
    foreach(definition IN LISTS definitions)
        string(REGEX REPLACE "^(class|struct|enum class) (ORNCOMMON_EXPORT )?([A-Za-z_][A-Za-z0-9_]*).*$"
               "\\3" type "${definition}")
        get_property(owner GLOBAL PROPERTY ORNCOMMON_CAMELCASE_${type})
        if(owner AND NOT owner STREQUAL relative)
            message(FATAL_ERROR "${type} is defined in ${owner} and in ${relative}: its header "
                                "<ornCommon/${type}> can include one of them only")
        endif()
        set_property(GLOBAL PROPERTY ORNCOMMON_CAMELCASE_${type} "${relative}")
        set(camelcase "${ORNCOMMON_INCLUDE_DIR}/ornCommon/${type}")
        file(CONFIGURE OUTPUT "${camelcase}" CONTENT "#include \"${relative}\"\n")
        if(ORNCOMMON_INSTALL)
            install(FILES "${camelcase}" DESTINATION "${ORNCOMMON_INSTALL_INCLUDEDIR}/ornCommon"
                    COMPONENT development)
        endif()
    endforeach()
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
