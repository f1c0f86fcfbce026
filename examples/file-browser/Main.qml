import QtQuick 2.15
import QtQuick.Controls 2.15
import ornCommon.Controls 1.0

// A file browser: QFileSystemModel's four columns (name, size, type, date modified) in a
// TreeListView with a header whose sections can be dragged to resize the columns. The C++ side
// sets fileSystemModel and rootIndex (the folder shown).
ApplicationWindow {
    id: window

    required property var fileSystemModel
    required property var rootIndex

    width: 720
    height: 420
    title: qsTr("file-browser")

    TreeListView {
        id: browser
        objectName: "browser"
        anchors.fill: parent
        focus: true
        model: window.fileSystemModel
        rootIndex: window.rootIndex
        headerVisible: true
        defaultColumnWidth: 130
    }

    footer: Label {
        padding: 6
        text: browser.currentRow < 0
              ? qsTr("%1 rows").arg(browser.rows)
              : qsTr("%1 rows · %2").arg(browser.rows)
                    .arg(window.fileSystemModel.data(browser.currentIndex, Qt.DisplayRole))
    }
}
