#include "flattree_p.h"

#include <QtTest/QtTest>

class tst_FlatTree : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void empty()
    {
        ORN::Common::ItemModels::FlatTree t;
        QVERIFY(t.check().empty());
    }
};

QTEST_GUILESS_MAIN(tst_FlatTree)
#include "tst_flattree.moc"
