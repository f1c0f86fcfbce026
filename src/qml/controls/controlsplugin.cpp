/*
 * Makes three C++ types creatable from QML under one URI, version 1.0; the URI is checked only in
 * builds where Q_ASSERT is active.
 */
#include "controlsplugin.h"

#include "treelistbranches.h"
#include "treelistdecoration.h"
#include "treelistmodel.h"

#include <QtQml/qqml.h>

#include <cstring>

void ControlsPlugin::registerTypes(const char *uri)
{
    Q_ASSERT(std::strcmp(uri, "ornCommon.Controls") == 0);
    qmlRegisterType<TreeListModel>(uri, 1, 0, "TreeListModel");
    qmlRegisterType<TreeListBranches>(uri, 1, 0, "TreeListBranches");
    qmlRegisterType<TreeListDecoration>(uri, 1, 0, "TreeListDecoration");
}
