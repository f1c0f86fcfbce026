# Debian packages of this build through CPack, one per install component:
#
#   component    Qt 5 build                        Qt 6 build
#   runtime      liborncommon-qt5-<SOV>            liborncommon-qt6-<SOV>            the library
#   development  liborncommon-qt5-dev              liborncommon-qt6-dev              headers, ...
#   qml          qml-module-orncommon-itemmodels   qml6-module-orncommon-itemmodels  QML module
#   qmlcontrols  qml-module-orncommon-controls     qml6-module-orncommon-controls    QML module
#   doc          liborncommon-qt5-doc              liborncommon-qt6-doc              Qt help file
#
# (<SOV> is ORNCOMMON_SOVERSION.) A component exists once something is installed into it: the
# QML module's files go to COMPONENT qml and become their package, with no change here. Any
# other component becomes a package too: name it below. Build them with `./run package`, or
# configure with CMAKE_INSTALL_PREFIX=/usr and run `cpack -G DEB` in the build directory.
# Debian package names are lower case.

set(ORNCOMMON_PACKAGE_MAINTAINER "ornCommon maintainers <orncommon@lists.invalid>" CACHE STRING
    "The Maintainer field of the Debian packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "orncommon-${orn_qt_lower}")
set(CPACK_PACKAGE_VENDOR "ornCommon")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# The Debian revision: the packages' version is 0.1.0-1; a new packaging of the same release
# raises it.
set(ORNCOMMON_DEBIAN_REVISION 1 CACHE STRING "The Debian revision of the packages' version")
set(CPACK_DEBIAN_PACKAGE_RELEASE "${ORNCOMMON_DEBIAN_REVISION}")
set(CPACK_PACKAGE_CONTACT "${ORNCOMMON_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE "orncommon")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)        # Depends from the libraries' NEEDED entries
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)   # a shlibs file for packages built against it
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")   # any later release of one SONAME
# dpkg-shlibdeps runs in each component's staging directory: there it finds the library that a
# plugin (the QML module) links in the runtime component's; that dependency is the component's
# own Depends.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "../runtime${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)  # CPACK_COMPONENT_<C>_DEPENDS: Depends (= version)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Each description below starts with its own synopsis line; CPack would put a summary other
# than its default in front of it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")

set(orn_about "ornCommon is a C++17 library of building blocks for Qt desktop applications:
FlatProxyModel, a proxy that shows any tree model as one flat list and follows
every change of its source; value classes for directories and file-system
entries; text helpers; and a frame for writing files safely through CSV, JSON
or an application's own formatters.")
set(orn_cmake_names "${ORNCOMMON_PACKAGE}")
if(ORN_QT STREQUAL "Qt5")
    set(orn_cmake_names "ornCommonQt5 (and ornCommon, its first name)")
    set(orn_qt_dev qtbase5-dev)
    set(orn_qml_package qml-module-orncommon-itemmodels)   # Debian's name for ornCommon.ItemModels
    set(orn_qml_controls_package qml-module-orncommon-controls)
    set(orn_qml_imports "")
    # What the QML files of ornCommon.Controls import, and what those modules' qmldir files
    # name (QtQuick.Templates: QtQuick.Window).
    set(orn_qml_controls_imports
        "qml-module-qtquick2, qml-module-qtquick-controls2, qml-module-qtqml-models2, qml-module-qtquick-window2")
else()
    set(orn_qt_dev qt6-base-dev)
    set(orn_qml_package qml6-module-orncommon-itemmodels)
    set(orn_qml_controls_package qml6-module-orncommon-controls)
    # The module's qmldir names QtQml.Models. Debian's Qt 6 QML packages do not depend on the
    # modules they import, so the Controls name them: QtQuick loads QtQml.WorkerScript, the
    # controls' styles QtQuick.Templates.
    set(orn_qml_imports "qml6-module-qtqml-models")
    set(orn_qml_controls_imports
        "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtqml-models, qml6-module-qtqml-workerscript, qml6-module-qtquick-templates")
endif()

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "liborncommon-${orn_qt_lower}-${ORNCOMMON_SOVERSION}")
set(orn_qt_text "Qt ${ORNCOMMON_QT_MAJOR_VERSION}")
set(orn_synopsis "building blocks for ${orn_qt_text} desktop applications")
# ldconfig runs through the trigger, as Debian asks (finish-packages.cmake removes the
# maintainer scripts by which CPack would call it too).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/cmake/debian/triggers")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "${orn_synopsis}
${orn_about}
.
This package contains the shared library built for ${orn_qt_text}.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME "liborncommon-${orn_qt_lower}-dev")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${orn_qt_dev}")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "${orn_synopsis} - development files
${orn_about}
.
This package contains the headers, the CMake package and pkg-config module
${orn_cmake_names}, with the target
ornCommon::ornCommon, for the ${orn_qt_text} build.")

set(CPACK_DEBIAN_DOC_PACKAGE_NAME "liborncommon-${orn_qt_lower}-doc")
set(CPACK_DEBIAN_DOC_PACKAGE_SECTION doc)
set(CPACK_DEBIAN_DOC_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DOC_DESCRIPTION "${orn_synopsis} - documentation
${orn_about}
.
This package contains the API documentation as a Qt help file, which Qt Creator
and Qt Assistant show (F1 on a class or member in Qt Creator).")

set(CPACK_DEBIAN_QML_PACKAGE_NAME "${orn_qml_package}")
set(CPACK_COMPONENT_QML_DEPENDS runtime)
set(CPACK_DEBIAN_QML_PACKAGE_DEPENDS "${orn_qml_imports}")
set(CPACK_DEBIAN_QML_DESCRIPTION "${orn_synopsis} - QML module
${orn_about}
.
This package contains the QML module for the ${orn_qt_text} build.")

set(CPACK_DEBIAN_QMLCONTROLS_PACKAGE_NAME "${orn_qml_controls_package}")
# Its type information builds on ornCommon.ItemModels' (TreeListModel is a FlatProxyModel).
set(CPACK_COMPONENT_QMLCONTROLS_DEPENDS runtime qml)
set(CPACK_DEBIAN_QMLCONTROLS_PACKAGE_DEPENDS "${orn_qml_controls_imports}")
set(CPACK_DEBIAN_QMLCONTROLS_DESCRIPTION "${orn_synopsis} - Qt Quick controls
${orn_about}
.
This package contains the QML module ornCommon.Controls for the ${orn_qt_text}
build: TreeListView, a tree view over any tree model, and its delegate.")

# Every package gets its copyright file and changelog in /usr/share/doc/<package>.
string(TIMESTAMP ORNCOMMON_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)  # SOURCE_DATE_EPOCH
set(CPACK_ORNCOMMON_DOC_DIR "${PROJECT_SOURCE_DIR}/cmake/debian")
set(CPACK_ORNCOMMON_PACKAGE_DATE "${ORNCOMMON_PACKAGE_DATE}")
set(CPACK_PRE_BUILD_SCRIPTS
    "${PROJECT_SOURCE_DIR}/cmake/debian/add-package-docs.cmake"
    "${PROJECT_SOURCE_DIR}/cmake/debian/strip-binaries.cmake")
set(CPACK_ORNCOMMON_STRIP "${CMAKE_STRIP}")

# What CPack cannot write: Multi-Arch, and no maintainer scripts that call ldconfig (the trigger
# does it), see finish-packages.cmake.
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/debian/finish-packages.cmake")
foreach(package IN ITEMS "${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME}" "${orn_qml_package}"
                        "${orn_qml_controls_package}")
    string(REPLACE "-" "_" variable "${package}")
    set(CPACK_ORNCOMMON_MULTIARCH_${variable} same)
endforeach()
string(REPLACE "-" "_" variable "${CPACK_DEBIAN_DOC_PACKAGE_NAME}")
set(CPACK_ORNCOMMON_MULTIARCH_${variable} foreign)

include(CPack)
