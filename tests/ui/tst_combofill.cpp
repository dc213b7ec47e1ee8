#include "combofill.h"
#include "optiontables.h"

#include <QComboBox>
#include <QTest>

class tst_ComboFill : public QObject
{
    Q_OBJECT

private slots:
    // The selector shows each option's first item as written, in line order,
    // after whatever it already holds.
    void namesInOrder()
    {
        OptionList list;
        list.read({QStringLiteral("\"-\" AUTO"), QStringLiteral("Y yes ALWAYS"), QString()});
        QComboBox box;
        box.addItem(QStringLiteral("first"));
        fillCombo(&box, list);
        QCOMPARE(box.count(), 4);
        QCOMPARE(box.itemText(1), QStringLiteral("-"));
        QCOMPARE(box.itemText(2), QStringLiteral("Y"));
        QCOMPARE(box.itemText(3), QString());
    }
};

QTEST_MAIN(tst_ComboFill)
#include "tst_combofill.moc"
