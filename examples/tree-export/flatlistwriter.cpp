/*
 * Exports a flat list as a heading and one record per row, reading names, paths and sizes through
 * the proxy and the depth from the source item behind it. The list and the progress object are
 * held by reference, so they must outlive the writer.
 */
#include "flatlistwriter.h"

#include "flatlist.h"
#include "progress.h"
#include "treelister.h"

#include <ornCommon/io/iformatter.h>

#include <QtCore/QAbstractProxyModel>

FlatListWriter::FlatListWriter(const QString &fileName, const QAbstractProxyModel &flat,
                               Progress &progress)
    : IWriter(fileName), m_flat(flat), m_progress(progress)
{ }

void FlatListWriter::writeContent(ORN::Common::IO::IFormatter &formatter)
{
    // Starts again at 0, so a second write() does not add to the first one's count.
    m_records = 0;
    formatter.writeHeader({QStringLiteral("row"), QStringLiteral("depth"), QStringLiteral("kind"),
                           QStringLiteral("path"), QStringLiteral("name"), QStringLiteral("size"),
                           QStringLiteral("suffix")});
    const int rows = m_flat.rowCount();
    for (int row = 0; row < rows; ++row) {
        const QModelIndex name = m_flat.index(row, TreeColumn::Name);
        const QString kind = name.data(TreeRole::IsFolder).toBool() ? QStringLiteral("folder")
                             : name.data(TreeRole::IsLink).toBool() ? QStringLiteral("link")
                                                                    : QStringLiteral("file");
        // The values must stay in the order of the heading above.
        formatter.writeRecord({row, depthOf(m_flat.mapToSource(name)), kind,
                               name.data(TreeRole::Path), name.data(),
                               m_flat.index(row, TreeColumn::Size).data(),
                               m_flat.index(row, TreeColumn::Suffix).data()});
        ++m_records;
        m_progress.step();
    }
}
