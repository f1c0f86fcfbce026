#ifndef TREE_EXPORT_SAMPLETREE_H
#define TREE_EXPORT_SAMPLETREE_H

#include <QtCore/QString>

// Fills the existing, empty directory rootPath with a sample tree of a few hundred folders and
// files nested up to five levels deep. The tree is the same on every run and every machine:
// names and sizes come from a fixed pseudo-random sequence. Returns false, with the path that
// failed in failedPath and the reason in failure, when a folder or file cannot be made.
bool makeSampleTree(const QString &rootPath, QString *failedPath, QString *failure);

#endif // TREE_EXPORT_SAMPLETREE_H
