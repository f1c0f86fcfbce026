#ifndef ORNCOMMON_QML_FLATPROXYMODELFOREIGN_H
#define ORNCOMMON_QML_FLATPROXYMODELFOREIGN_H

#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtQml/qqml.h>

/*
 * Registers FlatProxyModel with Qt 6's QML type registration as `FlatProxyModel` of the module
 * ornCommon.ItemModels, from outside the class, so the library's header needs no Qt Qml.
 */
struct FlatProxyModelForeign
{
    Q_GADGET
    QML_FOREIGN(ORN::Common::ItemModels::FlatProxyModel)
    QML_NAMED_ELEMENT(FlatProxyModel)
};

#endif // ORNCOMMON_QML_FLATPROXYMODELFOREIGN_H
