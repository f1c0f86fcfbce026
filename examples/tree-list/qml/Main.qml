import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import ornCommon.ItemModels 1.0

// A folder as a tree in a ListView: FlatProxyModel over QFileSystemModel, with every folder
// collapsed at first. The C++ side sets fileSystemModel and rootIndex (the folder shown).
ApplicationWindow {
    id: window

    property QtObject fileSystemModel: null
    property var rootIndex
    // What the last search found, relative to the folder shown ("" when it found nothing).
    property string foundPath: ""

    width: 560
    height: 440
    title: qsTr("tree-list")

    // The tree as a flat list: every entry QFileSystemModel has listed, from the file-system
    // root down. Opening a folder makes QFileSystemModel list it, and its entries arrive as rows
    // below it.
    FlatProxyModel {
        id: flat
        objectName: "flatModel"
        sourceModel: window.fileSystemModel
    }

    // Counts the model's changes, so that bindings on what the rows know of the tree follow.
    property int revision: 0
    Connections {
        target: window.fileSystemModel
        function onRowsInserted() { ++window.revision; }
        function onRowsRemoved() { ++window.revision; }
        function onLayoutChanged() { ++window.revision; }
    }

    // The rows of the folder shown and of the folders above it.
    readonly property int hiddenRows: {
        var count = 0;
        for (var p = rootIndex; p.valid; p = p.parent)
            ++count;
        return count;
    }

    // The depth of a source item below the folder shown (0 for its entries), or -1 for the
    // folder itself and the folders above it, which the list hides.
    function depthOf(sourceIndex) {
        var depth = 0;
        for (var p = sourceIndex.parent; p.valid; p = p.parent) {
            if (p === rootIndex || (p.row === rootIndex.row && p.internalId === rootIndex.internalId))
                return depth;
            ++depth;
        }
        return -1;
    }

    // Per level from the shown folder's entries down, whether the item or its ancestor there has
    // a next sibling.
    function branchesOf(sourceIndex, depth) {
        var flags = [];
        for (var q = sourceIndex; flags.length <= depth; q = q.parent)
            flags.unshift(q.row + 1 < fileSystemModel.rowCount(q.parent));
        return flags;
    }

    function open(row) {
        var item = flat.mapToSource(flat.index(row, 0));
        if (fileSystemModel.canFetchMore(item))
            fileSystemModel.fetchMore(item);
    }

    // Searches every entry QFileSystemModel has listed below the folder shown for a name
    // containing `text` and makes the first one found the current row. Returns whether it found
    // one.
    function find(text) {
        foundPath = "";
        if (text.length === 0 || fileSystemModel.rowCount(rootIndex) === 0)
            return false;
        var found = fileSystemModel.match(fileSystemModel.index(0, 0, rootIndex), Qt.DisplayRole,
                                          text, 1, Qt.MatchContains | Qt.MatchRecursive);
        if (found.length === 0)
            return false;
        var row = flat.mapFromSource(found[0]).row;
        list.currentIndex = row;
        list.positionViewAtIndex(row, ListView.Contain);
        var names = [];
        for (var q = found[0]; depthOf(q) >= 0; q = q.parent)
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

        delegate: TreeRow {
            width: ListView.view.width
            current: ListView.isCurrentItem
            sourceIndex: flat.mapToSource(flat.index(index, 0))
            depth: window.revision, window.depthOf(sourceIndex)
            visible: depth >= 0
            hasChildren: window.revision, window.fileSystemModel.hasChildren(sourceIndex)
            expanded: window.revision, window.fileSystemModel.rowCount(sourceIndex) > 0
            ancestorHasNextSibling: window.revision, window.branchesOf(sourceIndex, depth)
            onToggleRequested: {
                ListView.view.currentIndex = index;
                window.open(index);
            }
            onClicked: {
                ListView.view.currentIndex = index;
                ListView.view.forceActiveFocus();
            }
        }

        // Right opens a folder, or steps into an open one; Left steps to the folder above.
        Keys.onRightPressed: {
            var item = currentItem;
            if (!item || !item.hasChildren)
                return;
            if (!item.expanded)
                window.open(currentIndex);
            else if (currentIndex + 1 < count)
                currentIndex = currentIndex + 1;
        }
        Keys.onLeftPressed: {
            var item = currentItem;
            if (!item)
                return;
            var above = flat.mapFromSource(item.sourceIndex.parent);
            if (above.valid && item.depth > 0)
                currentIndex = above.row;
        }
        Keys.onSpacePressed: window.open(currentIndex)
    }

    footer: Label {
        objectName: "statusLine"
        padding: 6
        text: {
            var rows = qsTr("%1 rows").arg(list.count - window.hiddenRows);
            if (window.foundPath.length > 0)
                return rows + qsTr(" · found %1").arg(window.foundPath);
            if (search.text.length > 0)
                return rows;
            return rows + qsTr(" · click ▸ or press → and ← to open and close folders");
        }
    }
}
