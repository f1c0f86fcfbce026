import QtQuick 2.15

// One row of the tree list: indented by depth, with the branch lines of its ancestors, an
// expander for items with children, an icon and the name. Its required properties are the
// row's roles: FlatProxyModel's tree roles and QFileSystemModel's display.
Rectangle {
    id: row

    required property int index
    required property int depth
    required property bool hasChildren
    required property bool expanded
    // Per level, whether the branch line goes on below this row (the last entry: this item).
    required property var ancestorHasNextSibling
    // The row's item in QFileSystemModel.
    required property var sourceIndex
    required property string display
    property bool current: false
    readonly property int indent: 18

    signal toggleRequested()
    signal clicked()

    SystemPalette {
        id: colors
    }

    height: 26
    color: current ? colors.highlight : (row.index % 2 ? colors.alternateBase : colors.base)

    MouseArea {
        anchors.fill: parent
        onClicked: row.clicked()
        onDoubleClicked: row.toggleRequested()
    }

    // Branch lines: column c belongs to the ancestor at depth c + 1 (the item itself in the
    // last column), which continues below when it has a next sibling. A Repeater's delegate is
    // a component of its own, so each column gets all it draws from its entry here.
    readonly property var branchColumns: {
        var columns = [];
        var flags = row.ancestorHasNextSibling;
        for (var c = 0; c < row.depth; ++c) {
            columns.push({
                x: 4 + c * row.indent,
                width: row.indent,
                height: row.height,
                itemColumn: c === row.depth - 1,
                continues: flags !== undefined && c + 1 < flags.length && flags[c + 1],
                color: colors.mid
            });
        }
        return columns;
    }

    Repeater {
        model: row.branchColumns
        Item {
            id: column
            required property var modelData
            x: modelData.x
            width: modelData.width
            height: modelData.height
            Rectangle {
                x: column.width / 2
                width: 1
                height: column.modelData.itemColumn && !column.modelData.continues
                        ? column.height / 2 : column.height
                visible: column.modelData.itemColumn || column.modelData.continues
                color: column.modelData.color
            }
            Rectangle {
                x: column.width / 2
                y: column.height / 2
                width: column.width / 2
                height: 1
                visible: column.modelData.itemColumn
                color: column.modelData.color
            }
        }
    }

    Text {
        id: expander
        objectName: "expander"
        x: 4 + row.depth * row.indent
        width: row.indent
        height: row.height
        visible: row.hasChildren
        text: "▸"
        rotation: row.expanded ? 90 : 0
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: row.current ? colors.highlightedText : colors.text
        MouseArea {
            anchors.fill: parent
            onClicked: row.toggleRequested()
        }
    }

    // A folder or a page, drawn so that the example needs no icon theme.
    Item {
        id: icon
        x: expander.x + expander.width + 2
        width: 16
        height: row.height
        Rectangle {
            visible: row.hasChildren
            x: 1; y: 7; width: 7; height: 3; radius: 1
            color: "#d9a03f"
        }
        Rectangle {
            visible: row.hasChildren
            x: 1; y: 9; width: 14; height: 10; radius: 2
            color: "#e8b64c"
        }
        Rectangle {
            visible: !row.hasChildren
            x: 3; y: 5; width: 10; height: 15; radius: 1
            color: "#fdfdfd"
            border.color: "#8a8f99"
        }
    }

    Text {
        anchors.left: icon.right
        anchors.leftMargin: 6
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: row.display
        elide: Text.ElideRight
        color: row.current ? colors.highlightedText : colors.text
    }
}
