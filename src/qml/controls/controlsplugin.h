#ifndef ORNCOMMON_QML_CONTROLSPLUGIN_H
#define ORNCOMMON_QML_CONTROLSPLUGIN_H

#include <QtQml/QQmlExtensionPlugin>

/*
 * The Qt 5 plugin of the QML module ornCommon.Controls: registers the C++ types that
 * TreeListView and TreeListDelegate (QML files of the module, listed in its qmldir) build on,
 * in version 1.0. Qt 6 builds the module with qt_add_qml_module instead.
 */
class ControlsPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)

public:
    // Registers the module's C++ types under uri, which must be "ornCommon.Controls".
    void registerTypes(const char *uri) override;
};

#endif // ORNCOMMON_QML_CONTROLSPLUGIN_H
