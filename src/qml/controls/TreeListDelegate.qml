import QtQuick 2.15
import ornCommon.Controls 1.0

// The default cell of TreeListView, drawn as a desktop tree view draws its rows: in column 0 the
// indentation, branch lines, the expander, the decoration icon and the display text; in the
// other columns the text. Current, selected and alternating rows take the system palette.
Rectangle {
    id: cell

    // Given by the view, as Qt 6's TreeView gives them.
    required property var treeView
    required property bool isTreeNode
    required property bool expanded
    required property bool hasChildren
    required property int depth
    required property int row
    required property int column
    required property bool current
    required property bool selected
    // Per level, whether the branch line goes on below this row (the last entry: this item).
    required property var ancestorHasNextSibling
    // The model's roles; display and decoration through it, as a model need not name them.
    required property var model

    readonly property real indentation: treeView ? treeView.indentation : 18
    readonly property bool alternate: treeView ? treeView.alternatingRowColors : false
    readonly property color textColor: selected ? colors.highlightedText : colors.text

    implicitWidth: 100
    implicitHeight: 22
    color: selected ? colors.highlight : (alternate && row % 2 ? colors.alternateBase : colors.base)

    SystemPalette {
        id: colors
    }

    // The current row: a frame around it, in every column.
    Rectangle {
        anchors.fill: parent
        visible: cell.current
        color: "transparent"
        border.width: 1
        border.color: cell.selected ? colors.highlightedText : colors.highlight
        opacity: 0.6
    }

    TreeListBranches {
        x: 4
        width: Math.max(0, Math.min(cell.width - 4, cell.depth * cell.indentation))
        height: cell.height
        visible: cell.isTreeNode && cell.depth > 0
        depth: cell.depth
        indentation: cell.indentation
        // A cell that the source has no item for (past the columns of a nested row) has none.
        ancestorHasNextSibling: cell.ancestorHasNextSibling ? cell.ancestorHasNextSibling : []
        color: colors.mid
    }

    Text {
        id: expander
        objectName: "expander"
        x: 4 + cell.depth * cell.indentation
        width: cell.indentation
        height: cell.height
        visible: cell.isTreeNode && cell.hasChildren
        text: "\u25B8"
        rotation: cell.expanded ? 90 : 0
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: cell.textColor
        // A click here toggles the row and leaves the selection alone, as in QTreeView.
        MouseArea {
            anchors.fill: parent
            onClicked: cell.treeView.toggleExpanded(cell.row)
        }
    }

    TreeListDecoration {
        id: icon
        x: cell.isTreeNode ? expander.x + expander.width + 2 : 4
        anchors.verticalCenter: parent.verticalCenter
        width: valid ? Math.min(16, cell.height - 4) : 0
        height: width
        visible: valid
        decoration: cell.isTreeNode ? cell.model.decoration : undefined
        selected: cell.selected
    }

    Text {
        id: label
        anchors.left: icon.right
        anchors.leftMargin: icon.valid ? 4 : (cell.isTreeNode ? 0 : 2)
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        text: cell.model.display !== undefined && cell.model.display !== null
              ? cell.model.display : ""
        elide: Text.ElideRight
        color: cell.textColor
    }
}
