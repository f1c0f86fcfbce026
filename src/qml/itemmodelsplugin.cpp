/*
 * Registers one type when the QML engine loads the plugin; the name assertion is compiled out of
 * release builds.
 */
#include "itemmodelsplugin.h"

#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtQml/qqml.h>

#include <cstring>

void ItemModelsPlugin::registerTypes(const char *uri)
{
    Q_ASSERT(std::strcmp(uri, "ornCommon.ItemModels") == 0);
    qmlRegisterType<ORN::Common::ItemModels::FlatProxyModel>(uri, 1, 0, "FlatProxyModel");
}
