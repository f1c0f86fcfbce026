import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQml.Models 2.15
import ornCommon.Controls 1.0

// A tree view over any tree model: a TableView of the flat rows that a TreeListModel (a
// FlatProxyModel) makes of the model, column 0 carrying the tree, with the by-row functions and
// signals of Qt 6's TreeView, the keys and mouse of QTreeView and an optional header.
FocusScope {
    id: root

    // The tree model shown: any QAbstractItemModel.
    property var model: null
    // The item whose descendants are shown; the invalid index (the default) or any value that
    // is no model index shows the whole tree. Kept while the item lives (across `model` bound
    // again); the invalid index once it is gone.
    property alias rootIndex: flat.rootIndexValue
    // Whether items start expanded; false (the default) shows the top level only.
    property bool expandsByDefault: false
    // The current item, a source index; setting it selects its row alone.
    property alias currentIndex: flat.currentIndex
    // The row of the current item; -1 when there is none or it is not shown.
    readonly property alias currentRow: flat.currentRow
    // Current item and selection, over the source model: shared with other views of the model,
    // kept while rows are collapsed. The default one follows `model`.
    property ItemSelectionModel selectionModel: ItemSelectionModel {
        model: root.model
    }
    // Makes the cells; it gets the model's roles and treeView, isTreeNode, expanded,
    // hasChildren, depth, row, column, current and selected as required properties.
    property Component delegate: TreeListDelegate {}
    // The header of the model's columns, whose sections can be dragged to resize them.
    property bool headerVisible: false
    // The height of every row (one height for all, so that any row can be scrolled to at once).
    property real rowHeight: Math.max(20, Math.ceil(metrics.height + 8))
    // The indentation per level, used by the default delegate.
    property real indentation: 18
    // Whether the default delegate paints every other row with the palette's alternateBase.
    property bool alternatingRowColors: true
    // The width of columns other than 0 until they are resized; column 0 takes what is left.
    property real defaultColumnWidth: 120
    // How many of the model's columns are shown, from column 0; -1 (the default) shows all.
    property int shownColumns: -1
    // The number of rows shown and of the model's columns.
    readonly property alias rows: table.rows
    readonly property alias columns: table.columns
    // The TableView that shows the rows (for its Flickable properties, such as contentY).
    readonly property alias tableView: table
    // The flat model of the rows; its rows are the view's.
    readonly property alias flatModel: flat

    // As Qt 6's TreeView: a row was expanded (depth: levels expanded, -1: all) or collapsed.
    signal expanded(int row, int depth)
    signal collapsed(int row, bool recursively)

    // Whether row is a row shown: an integer, not NaN, a string or a number past int's range.
    function isRow(row) {
        return Number.isInteger(row) && row >= 0 && row < flat.rowCount();
    }
    // Whether value is a model index (what functions taking one can be given).
    function isModelIndex(value) {
        return value !== null && typeof value === "object" && typeof value.row === "number"
                && typeof value.column === "number" && value.model !== undefined;
    }

    function isExpanded(row) {
        return isRow(row) && flat.isExpanded(row);
    }
    function expand(row) {
        if (!isRow(row) || flat.isExpanded(row))
            return;
        flat.expand(row);
        if (flat.isExpanded(row))
            root.expanded(row, 1);
    }
    function collapse(row) {
        if (!isRow(row) || !flat.isExpanded(row))
            return;
        flat.collapse(row);
        root.collapsed(row, false);
    }
    function toggleExpanded(row) {
        if (!isRow(row))
            return;
        if (isExpanded(row))
            collapse(row);
        else
            expand(row);
    }
    function expandRecursively(row, depth) {
        var r = row === undefined ? -1 : row;
        var d = depth === undefined ? -1 : depth;
        if ((r !== -1 && !isRow(r)) || !Number.isInteger(d) || d < -1)
            return;
        if (d > 2147483647)
            d = -1; // more levels than any tree has
        if (flat.expandRecursively(r, d))
            root.expanded(r, d);
    }
    function collapseRecursively(row) {
        var r = row === undefined ? -1 : row;
        if (r !== -1 && !isRow(r))
            return;
        if (flat.collapseRecursively(r))
            root.collapsed(r, true);
    }
    // Expands the ancestors of a source index, so that it has a row.
    function expandToIndex(modelIndex) {
        if (isModelIndex(modelIndex))
            flat.expandToIndex(modelIndex);
    }
    // The source index of a cell (the name of later Qt releases).
    function index(row, column) {
        return isRow(row) && Number.isInteger(column) ? flat.sourceIndex(row, column)
                                                       : flat.sourceIndex(-1, -1);
    }
    // The same, in the argument order of Qt 6.4's TableView and TreeView.
    function modelIndex(column, row) {
        return index(row, column);
    }
    // The row of a source index; -1 when it is not shown.
    function rowAtIndex(modelIndex) {
        return isModelIndex(modelIndex) ? flat.rowOf(modelIndex) : -1;
    }
    // Opens the ancestors of a source index and scrolls its row into view.
    function positionViewAtIndex(modelIndex) {
        if (!isModelIndex(modelIndex))
            return;
        flat.expandToIndex(modelIndex);
        positionViewAtRow(flat.rowOf(modelIndex));
    }
    // Scrolls the least that shows the row whole.
    function positionViewAtRow(row) {
        if (!isRow(row))
            return;
        table.forceLayout();
        var stride = root.rowHeight + table.rowSpacing;
        var top = row * stride;
        if (top < table.contentY)
            table.contentY = top;
        else if (top + root.rowHeight > table.contentY + table.height)
            table.contentY = top + root.rowHeight - table.height;
    }
    // The row at y in the view's coordinates; -1 below the last row.
    function rowAt(y) {
        var row = Math.floor((y - table.y + table.contentY) / (root.rowHeight + table.rowSpacing));
        return row >= 0 && row < flat.rowCount() ? row : -1;
    }
    // The width of a column: as resized, or column 0 taking what the others leave.
    function columnWidth(column) {
        if (root.shownColumns >= 0 && column >= Math.max(1, root.shownColumns))
            return 0;
        var width = columnWidths[column];
        if (width !== undefined)
            return width;
        if (column > 0)
            return root.defaultColumnWidth;
        var others = 0;
        var shown = root.shownColumns >= 0 ? Math.min(root.shownColumns, table.columns)
                                           : table.columns;
        for (var c = 1; c < shown; ++c)
            others += columnWidths[c] !== undefined ? columnWidths[c] : root.defaultColumnWidth;
        return Math.max(root.defaultColumnWidth, table.width - others);
    }
    function setColumnWidth(column, width) {
        var widths = columnWidths;
        widths[column] = Math.max(16, Math.round(width));
        columnWidths = widths;
        table.forceLayout();
    }
    // The header text of a column (revision: to re-read it when the model's headers change).
    function headerText(column, revision) {
        var text = revision >= 0 ? flat.headerData(column, Qt.Horizontal) : undefined;
        return text === undefined || text === null ? "" : String(text);
    }
    // The header's sections: per column, the column and the view.
    function headerSections(count) {
        var sections = new Array(0);
        for (var c = 0; c < count; ++c)
            sections.push({ column: c, view: root });
        return sections;
    }
    // Makes `row` current from a key, with the key's modifiers.
    function moveCurrentToRow(row, modifiers) {
        if (flat.rowCount() === 0)
            return;
        var r = Math.max(0, Math.min(flat.rowCount() - 1, row));
        flat.moveCurrent(r, modifiers);
        positionViewAtRow(r);
    }
    // Makes the next row whose text starts with what was typed current, as QTreeView does:
    // keys typed within the platform's keyboard interval add up; one key typed again steps
    // through the rows that start with it.
    function keyboardSearch(text) {
        var now = Date.now();
        if (now - searchTime > styleHints.keyboardInputInterval)
            searchText = "";
        searchTime = now;
        var startAfterCurrent = searchText.length === 0;
        searchText += text;
        var search = searchText;
        var repeated = true;
        for (var i = 1; i < search.length; ++i)
            repeated = repeated && search.charAt(i) === search.charAt(0);
        if (repeated && search.length > 1) {
            search = search.charAt(0);
            startAfterCurrent = true;
        }
        var rowCount = flat.rowCount();
        if (rowCount === 0)
            return;
        var from = flat.currentRow < 0 ? 0 : flat.currentRow;
        if (startAfterCurrent && flat.currentRow >= 0)
            from = (from + 1) % rowCount;
        var found = flat.match(flat.index(from, 0), Qt.DisplayRole, search, 1,
                               Qt.MatchStartsWith | Qt.MatchWrap);
        if (found.length > 0)
            moveCurrentToRow(found[0].row, Qt.NoModifier);
    }

    // Explicit widths of resized columns, by column.
    property var columnWidths: ({})
    property string searchText: ""
    property real searchTime: 0
    property int headerRevision: 0
    // Qt's style hints, for the keyboard search's interval.
    readonly property var styleHints: Qt.styleHints

    implicitWidth: 320
    implicitHeight: 240
    activeFocusOnTab: true

    FontMetrics {
        id: metrics
    }

    SystemPalette {
        id: colors
    }

    TreeListModel {
        id: flat
        expandsByDefault: root.expandsByDefault
        sourceModel: root.model
        selectionModel: root.selectionModel
        view: root
        onHeaderDataChanged: root.headerRevision++
        onModelReset: root.headerRevision++
        onColumnsInserted: root.headerRevision++
        onColumnsRemoved: root.headerRevision++
        onColumnsMoved: root.headerRevision++
    }

    Rectangle {
        id: header
        visible: root.headerVisible
        width: parent.width
        height: visible ? root.rowHeight + 4 : 0
        color: colors.button
        clip: true
        objectName: "header"

        Row {
            x: -table.contentX
            Repeater {
                // One entry per column; a section reaches the view through its entry.
                model: root.headerVisible ? root.headerSections(root.shownColumns >= 0
                        ? Math.min(Math.max(1, root.shownColumns), table.columns) : table.columns) : 0
                delegate: Item {
                    id: section
                    required property var modelData
                    readonly property int column: modelData.column
                    readonly property var view: modelData.view
                    objectName: "headerSection"
                    width: view.columnWidth(column)
                    height: view.rowHeight + 4

                    SystemPalette {
                        id: sectionColors
                    }
                    Text {
                        anchors.fill: parent
                        anchors.leftMargin: 6
                        anchors.rightMargin: 6
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                        color: sectionColors.buttonText
                        text: section.view.headerText(section.column, section.view.headerRevision)
                    }
                    Rectangle {
                        anchors.right: parent.right
                        width: 1
                        height: parent.height
                        color: sectionColors.mid
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: sectionColors.mid
                    }
                    // Dragging the right edge resizes the column.
                    MouseArea {
                        id: resizer
                        objectName: "columnResizer"
                        anchors.right: parent.right
                        anchors.rightMargin: -3
                        width: 7
                        height: parent.height
                        cursorShape: Qt.SplitHCursor
                        property real startX: 0
                        property real startWidth: 0
                        onPressed: function(mouse) {
                            resizer.startX = resizer.mapToItem(null, mouse.x, 0).x;
                            resizer.startWidth = section.width;
                        }
                        onPositionChanged: function(mouse) {
                            section.view.setColumnWidth(section.column, resizer.startWidth
                                + resizer.mapToItem(null, mouse.x, 0).x - resizer.startX);
                        }
                    }
                }
            }
        }
    }

    TableView {
        id: table
        objectName: "treeListTable"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        focus: true
        model: flat
        delegate: root.delegate
        boundsBehavior: Flickable.StopAtBounds
        rowHeightProvider: function(row) { return root.rowHeight; }
        columnWidthProvider: function(column) { return root.columnWidth(column); }
        onWidthChanged: forceLayout()
        Connections {
            target: root
            // Qt 5's table keeps the cells of a column that becomes hidden: it starts again.
            function onShownColumnsChanged() {
                table.model = null;
                table.model = flat;
            }
            function onDefaultColumnWidthChanged() { table.forceLayout(); }
        }
        // Qt 6's TableView has keys and taps of its own, for its own selection model; the view
        // handles both.
        Component.onCompleted: {
            if (table.keyNavigationEnabled !== undefined)
                table.keyNavigationEnabled = false;
            if (table.pointerNavigationEnabled !== undefined)
                table.pointerNavigationEnabled = false;
        }
        // Only while there is something to scroll: a bar takes the clicks under it even when it
        // is not drawn.
        ScrollBar.vertical: ScrollBar {
            policy: table.contentHeight > table.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
        }
        ScrollBar.horizontal: ScrollBar {
            policy: table.contentWidth > table.width + 1 ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
        }

        // Under the cells: a press selects the row (with Control and Shift as in QTreeView), a
        // double click toggles it. What a delegate handles itself (the expander) stays there.
        MouseArea {
            objectName: "rowMouseArea"
            width: Math.max(table.contentWidth, table.width)
            height: Math.max(table.contentHeight, table.height)
            z: 0 // below the cells (1), which get presses first
            acceptedButtons: Qt.LeftButton
            onPressed: function(mouse) {
                root.forceActiveFocus();
                var row = Math.floor(mouse.y / (root.rowHeight + table.rowSpacing));
                if (row >= 0 && row < flat.rowCount())
                    flat.select(row, mouse.modifiers);
            }
            onDoubleClicked: function(mouse) {
                var row = Math.floor(mouse.y / (root.rowHeight + table.rowSpacing));
                if (row >= 0 && row < flat.rowCount())
                    root.toggleExpanded(row);
            }
        }

        Keys.onPressed: function(event) {
            var row = flat.currentRow;
            var page = Math.max(1, Math.floor(table.height / (root.rowHeight + table.rowSpacing)));
            var modifiers = event.modifiers & (Qt.ShiftModifier | Qt.ControlModifier);
            event.accepted = true;
            switch (event.key) {
            case Qt.Key_Up:
                root.moveCurrentToRow(row < 0 ? 0 : row - 1, modifiers);
                return;
            case Qt.Key_Down:
                root.moveCurrentToRow(row < 0 ? 0 : row + 1, modifiers);
                return;
            case Qt.Key_PageUp:
                root.moveCurrentToRow(row - page, modifiers);
                return;
            case Qt.Key_PageDown:
                root.moveCurrentToRow(row < 0 ? page : row + page, modifiers);
                return;
            case Qt.Key_Home:
                root.moveCurrentToRow(0, modifiers);
                return;
            case Qt.Key_End:
                root.moveCurrentToRow(flat.rowCount() - 1, modifiers);
                return;
            }
            if (event.text.length > 0 && event.text.charCodeAt(0) > 32
                    && !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))
                    && event.key !== Qt.Key_Asterisk && event.key !== Qt.Key_Plus
                    && event.key !== Qt.Key_Minus) {
                root.keyboardSearch(event.text);
            } else if (row < 0) {
                event.accepted = false;
            } else if (event.key === Qt.Key_Right) {
                if (!flat.rowHasChildren(row))
                    return;
                if (!flat.isExpanded(row))
                    root.expand(row);
                else if (flat.parentRow(row + 1) === row)
                    root.moveCurrentToRow(row + 1, modifiers);
            } else if (event.key === Qt.Key_Left) {
                if (flat.isExpanded(row) && flat.rowHasChildren(row))
                    root.collapse(row);
                else if (flat.parentRow(row) >= 0)
                    root.moveCurrentToRow(flat.parentRow(row), modifiers);
            } else if (event.key === Qt.Key_Asterisk) {
                root.expandRecursively(row, -1);
            } else if (event.key === Qt.Key_Plus) {
                root.expand(row);
            } else if (event.key === Qt.Key_Minus) {
                root.collapse(row);
            } else if (event.key === Qt.Key_Space || event.key === Qt.Key_Return
                       || event.key === Qt.Key_Enter) {
                root.toggleExpanded(row);
            } else {
                event.accepted = false;
            }
        }
    }
}
