#ifndef ORNCOMMON_QML_ITEMMODELSPLUGIN_H
#define ORNCOMMON_QML_ITEMMODELSPLUGIN_H

#include <QtQml/QQmlExtensionPlugin>

/*
 * The Qt 5 plugin of the QML module ornCommon.ItemModels: registers FlatProxyModel as
 * `FlatProxyModel` in version 1.0 (`import ornCommon.ItemModels 1.0`). Qt 6 builds the module
 * from flatproxymodelforeign.h instead.
 */
class ItemModelsPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)

public:
    // Registers the module's types under uri, which must be "ornCommon.ItemModels".
    void registerTypes(const char *uri) override;
};

#endif // ORNCOMMON_QML_ITEMMODELSPLUGIN_H
