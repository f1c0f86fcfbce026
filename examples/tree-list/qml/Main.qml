import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import ornCommon.Controls 1.0

// A folder picker: a TreeListView over QFileSystemModel, every folder closed at first, and a
// search field. The C++ side sets fileSystemModel and rootIndex (the folder shown).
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

    // Searches every entry QFileSystemModel has listed below the folder shown (folders opened
    // at least once, closed or open) for a name containing `text`, opens the folders above the
    // first one found, scrolls to it and makes it current. Returns whether it found one.
    function find(text) {
        foundPath = "";
        if (text.length === 0 || fileSystemModel.rowCount(rootIndex) === 0)
            return false;
        var found = fileSystemModel.match(fileSystemModel.index(0, 0, rootIndex), Qt.DisplayRole,
                                          text, 1, Qt.MatchContains | Qt.MatchRecursive);
        if (found.length === 0)
            return false;
        tree.positionViewAtIndex(found[0]);
        tree.currentIndex = found[0];
        var names = [];
        for (var q = found[0]; tree.rowAtIndex(q) >= 0; q = q.parent)
            names.unshift(fileSystemModel.data(q, Qt.DisplayRole));
        foundPath = names.join("/");
        tree.forceActiveFocus();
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

    // Opening a folder that QFileSystemModel has not listed yet fetches it; its entries arrive
    // as rows below it. Keys and mouse are QTreeView's: arrows, Right and Left to open and
    // close, typing to jump to a name.
    TreeListView {
        id: tree
        objectName: "treeList"
        anchors.fill: parent
        focus: true
        model: window.fileSystemModel
        rootIndex: window.rootIndex
        shownColumns: 1 // the names; QFileSystemModel also has size, type and date
    }

    footer: Label {
        objectName: "statusLine"
        padding: 6
        text: {
            var rows = qsTr("%1 rows").arg(tree.rows);
            if (window.foundPath.length > 0)
                return rows + qsTr(" · found %1").arg(window.foundPath);
            if (search.text.length > 0)
                return rows;
            return rows + qsTr(" · click ▸ or press → and ← to open and close folders");
        }
    }
}
