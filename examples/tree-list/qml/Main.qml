import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import ornCommon.ItemModels 1.0

// A folder as a tree in a ListView: FlatProxyModel over QFileSystemModel, with every folder
// closed at first. The C++ side sets fileSystemModel and rootIndex (the folder shown).
ApplicationWindow {
    id: window

    // A QFileSystemModel, which has no QML type of its own.
    required property var fileSystemModel
    required property var rootIndex
    // What the last search found, relative to the folder shown ("" when it found nothing).
    property string foundPath: ""

    width: 560
    height: 440
    title: qsTr("tree-list")

    // The folder's entries as a tree in a flat list. Opening a folder that QFileSystemModel
    // has not listed yet makes the proxy ask for it (fetchMore); its entries arrive as rows
    // below it.
    FlatProxyModel {
        id: flat
        objectName: "flatModel"
        sourceModel: window.fileSystemModel
        expandsByDefault: false
        // Bound in any order: a root given before its model is the source waits for it.
        rootIndex: window.rootIndex
    }

    // Searches every entry QFileSystemModel has listed below the folder shown (folders opened
    // at least once, closed or open) for a name containing `text`, opens the folders above the
    // first one found and makes it the current row. Returns whether it found one.
    function find(text) {
        foundPath = "";
        if (text.length === 0 || fileSystemModel.rowCount(rootIndex) === 0)
            return false;
        var found = fileSystemModel.match(fileSystemModel.index(0, 0, rootIndex), Qt.DisplayRole,
                                          text, 1, Qt.MatchContains | Qt.MatchRecursive);
        if (found.length === 0)
            return false;
        var ancestors = [];
        for (var p = found[0].parent; p.valid; p = p.parent)
            ancestors.unshift(p);
        // The folder shown and those above it have no row; each folder opened makes the next
        // one a row.
        for (var i = 0; i < ancestors.length; ++i) {
            var ancestor = flat.mapFromSource(ancestors[i]);
            if (ancestor.valid)
                flat.expand(ancestor.row);
        }
        var row = flat.mapFromSource(found[0]).row;
        list.currentIndex = row;
        list.positionViewAtIndex(row, ListView.Contain);
        var names = [];
        for (var q = found[0]; flat.mapFromSource(q).valid; q = q.parent)
            names.unshift(fileSystemModel.data(q, Qt.DisplayRole));
        foundPath = names.join("/");
        return true;
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            TextField {
                id: search
                objectName: "searchField"
                Layout.fillWidth: true
                placeholderText: qsTr("Find a name in the opened folders, then press Enter")
                selectByMouse: true
                onAccepted: window.find(text)
            }
        }
    }

    ListView {
        id: list
        objectName: "treeList"
        anchors.fill: parent
        clip: true
        focus: true
        model: flat
        currentIndex: 0
        boundsBehavior: Flickable.StopAtBounds
        highlightMoveDuration: 0
        ScrollBar.vertical: ScrollBar {}

        // A delegate is a component of its own: it reaches the proxy through its view, whose
        // model it is, and gets everything else through its required properties.
        delegate: TreeRow {
            width: ListView.view.width
            current: ListView.isCurrentItem
            onToggleRequested: {
                ListView.view.currentIndex = index;
                ListView.view.model.toggleExpanded(index);
            }
            onClicked: {
                ListView.view.currentIndex = index;
                ListView.view.forceActiveFocus();
            }
        }

        // Right opens a folder, or steps into an open one; Left closes it, or steps to the
        // folder above. The current row's roles come from the proxy.
        Keys.onRightPressed: {
            if (!currentItem
                || !flat.data(flat.index(currentIndex, 0), FlatProxyModel.HasChildrenRole))
                return;
            if (!flat.isExpanded(currentIndex))
                flat.expand(currentIndex);
            else if (currentIndex + 1 < count)
                currentIndex = currentIndex + 1;
        }
        Keys.onLeftPressed: {
            if (!currentItem)
                return;
            if (flat.isExpanded(currentIndex)) {
                flat.collapse(currentIndex);
            } else {
                var item = flat.data(flat.index(currentIndex, 0), FlatProxyModel.SourceIndexRole);
                var above = flat.mapFromSource(item.parent);
                if (above.valid)
                    currentIndex = above.row;
            }
        }
        Keys.onSpacePressed: flat.toggleExpanded(currentIndex)
    }

    footer: Label {
        objectName: "statusLine"
        padding: 6
        text: {
            var rows = qsTr("%1 rows").arg(list.count);
            if (window.foundPath.length > 0)
                return rows + qsTr(" · found %1").arg(window.foundPath);
            if (search.text.length > 0)
                return rows;
            return rows + qsTr(" · click ▸ or press → and ← to open and close folders");
        }
    }
}
