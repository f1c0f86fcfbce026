#ifndef TREE_EXPORT_FLATLISTWRITER_H
#define TREE_EXPORT_FLATLISTWRITER_H

#include <ornCommon/io/iwriter.h>

QT_BEGIN_NAMESPACE
class QAbstractProxyModel;
QT_END_NAMESPACE

class Progress;

// Writes the rows of a flat list over the tree model as records, one per row:
// row, depth, kind ("folder", "link" for a link to a folder, or "file"), path, name, size,
// suffix. Names and paths are written exactly as they are. The format is the
// formatter's, picked by the FormatterType given to write().
class FlatListWriter : public ORN::Common::IO::IWriter
{
public:
    FlatListWriter(const QString &fileName, const QAbstractProxyModel &flat, Progress &progress);

    // The records written by the last write(), 0 before.
    int records() const { return m_records; }

protected:
    void writeContent(ORN::Common::IO::IFormatter &formatter) override;

private:
    const QAbstractProxyModel &m_flat;
    Progress &m_progress;
    int m_records = 0;
};

#endif // TREE_EXPORT_FLATLISTWRITER_H
