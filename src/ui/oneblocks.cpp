#include "oneblocks.h"
#include "oneblock.h"

#include "blockset.h"

#include <QGridLayout>

OneBlocks::OneBlocks(QWidget *parent, int maxBlocks)
    : QFrame(parent)
    , grid(new QGridLayout(this))
{
    grid->setContentsMargins(0, 0, 0, 0);
    build(maxBlocks);
}

OneBlocks::~OneBlocks()
{
    // The rows outlive this part of the object: a row losing focus while the
    // window closes would otherwise report an edit to a set already gone.
    for (OneBlock *row : std::as_const(rows))
        row->disconnect(this);
}

void OneBlocks::build(int maxBlocks)
{
    clearRows();
    for (int i = 0; i <= qMax(0, maxBlocks); ++i) {
        auto *row = new OneBlock(this);
        row->setLabelKind(i == 0 ? 0 : 1);
        grid->addWidget(row, 0, i);
        connect(row, &OneBlock::newStartPos, this, [this] {
            const int k = senderRow();
            if (k >= 0)
                emit startEdited(k, rows.at(k)->startText());
        });
        connect(row, &OneBlock::newPoints, this, [this] {
            const int k = senderRow();
            if (k >= 0)
                emit pointsEdited(k, rows.at(k)->pointsText());
        });
        connect(row, &OneBlock::newDelta, this, [this] {
            const int k = senderRow();
            if (k >= 0)
                emit deltaEdited(k, rows.at(k)->deltaText());
        });
        rows.append(row);
    }
    shownCount = -1;
}

void OneBlocks::clearRows()
{
    for (OneBlock *row : std::as_const(rows)) {
        grid->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    rows.clear();
}

void OneBlocks::showSet(const BlockSet &set)
{
    if (rows.isEmpty())
        return;
    const int n = qBound(0, set.count, int(rows.size()) - 1);
    if (n != shownCount) {
        shownCount = n;
        for (int i = 1; i < rows.size(); ++i) {
            rows.at(i)->setVisible(i < n);
            rows.at(i)->setLabelKind(1);
        }
        rows.at(n)->setVisible(true);
        if (n > 0)
            rows.at(n)->setLabelKind(2);
    }
    // The end row has no block of its own: its points and step width would
    // be left over from an earlier count, so they show empty.
    for (int i = 0; i < rows.size() && i < set.rows.size(); ++i) {
        const BlockRow &r = set.rows.at(i);
        if (i == n && n > 0)
            rows.at(i)->setTexts(r.startText, QString(), QString());
        else
            rows.at(i)->setTexts(r.startText, r.pointsText, r.deltaText);
    }
}

int OneBlocks::senderRow() const
{
    return rows.indexOf(qobject_cast<OneBlock *>(sender()));
}
