# Install rules of the library, included from src/ when ORNCOMMON_INSTALL is on.
#
# Components: runtime (the shared library) and development (headers, the namelink, CMake and
# pkg-config files); each becomes a Debian package of its own.
#
# The CMake package and the pkg-config module are ornCommonQt5 or ornCommonQt6; both export the
# target ornCommon::ornCommon. The Qt 5 build also installs them as ornCommon, the name that
# build had first, which loads ornCommonQt5.
include(CMakePackageConfigHelpers)

set(ORNCOMMON_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/${ORNCOMMON_PACKAGE}")
set(ORNCOMMON_PACKAGE_COMPATIBILITY SameMinorVersion)   # 0.x: each minor release may break API
if(PROJECT_VERSION_MAJOR GREATER 0)
    set(ORNCOMMON_PACKAGE_COMPATIBILITY SameMajorVersion)
endif()

install(TARGETS ornCommon EXPORT ornCommonTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES
    "${ORNCOMMON_INCLUDE_DIR}/ornCommon/orncommon_export.h"
    "${ORNCOMMON_INCLUDE_DIR}/ornCommon/version.h"
    DESTINATION "${ORNCOMMON_INSTALL_INCLUDEDIR}/ornCommon" COMPONENT development)
install(EXPORT ornCommonTargets
    NAMESPACE ornCommon::
    FILE ornCommonTargets.cmake
    DESTINATION "${ORNCOMMON_CMAKE_DIR}" COMPONENT development)

configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/ornCommonConfig.cmake.in"
    "${PROJECT_BINARY_DIR}/${ORNCOMMON_PACKAGE}Config.cmake"
    INSTALL_DESTINATION "${ORNCOMMON_CMAKE_DIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/${ORNCOMMON_PACKAGE}ConfigVersion.cmake"
    COMPATIBILITY ${ORNCOMMON_PACKAGE_COMPATIBILITY})
install(FILES
    "${PROJECT_BINARY_DIR}/${ORNCOMMON_PACKAGE}Config.cmake"
    "${PROJECT_BINARY_DIR}/${ORNCOMMON_PACKAGE}ConfigVersion.cmake"
    DESTINATION "${ORNCOMMON_CMAKE_DIR}" COMPONENT development)

set(ORNCOMMON_PC_LIBNAME "ornCommon-${orn_qt_lower}")
# Relocatable: the prefix is found from the .pc file's own place.
file(RELATIVE_PATH ORNCOMMON_PC_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file("${PROJECT_SOURCE_DIR}/cmake/ornCommon.pc.in"
    "${PROJECT_BINARY_DIR}/${ORNCOMMON_PACKAGE}.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/${ORNCOMMON_PACKAGE}.pc"
    DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig" COMPONENT development)

if(ORN_QT STREQUAL "Qt5")
    set(orn_compat_dir "${CMAKE_INSTALL_LIBDIR}/cmake/ornCommon")
    configure_file("${PROJECT_SOURCE_DIR}/cmake/ornCommonCompatConfig.cmake.in"
        "${PROJECT_BINARY_DIR}/compat/ornCommonConfig.cmake" @ONLY)
    write_basic_package_version_file("${PROJECT_BINARY_DIR}/compat/ornCommonConfigVersion.cmake"
        COMPATIBILITY ${ORNCOMMON_PACKAGE_COMPATIBILITY})
    install(FILES
        "${PROJECT_BINARY_DIR}/compat/ornCommonConfig.cmake"
        "${PROJECT_BINARY_DIR}/compat/ornCommonConfigVersion.cmake"
        DESTINATION "${orn_compat_dir}" COMPONENT development)
    configure_file("${PROJECT_SOURCE_DIR}/cmake/ornCommonCompat.pc.in"
        "${PROJECT_BINARY_DIR}/compat/ornCommon.pc" @ONLY)
    install(FILES "${PROJECT_BINARY_DIR}/compat/ornCommon.pc"
        DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig" COMPONENT development)
endif()

# The API documentation as a Qt help file, which `./run docs` makes (build/docs/ornCommon.qch):
# installed, when given, in Qt's documentation directory as Debian lays it out (share/qt5/doc,
# share/qt6/doc: QT_INSTALL_DOCS), where KDE's frameworks put theirs and Qt Creator finds the
# help files of a Qt version, in the install component doc. `./run package` gives it.
set(ORNCOMMON_QCH_FILE "" CACHE FILEPATH "A Qt help file of the API documentation to install")
if(ORNCOMMON_QCH_FILE)
    install(FILES "${ORNCOMMON_QCH_FILE}" DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/${orn_qt_lower}/doc"
            COMPONENT doc)
endif()
