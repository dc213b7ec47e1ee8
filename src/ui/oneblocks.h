#pragma once

#include <QFrame>
#include <QList>

class BlockSet;
class OneBlock;
class QGridLayout;

// The block rows of one scan type on screen: N blocks shown as N + 1 rows, row
// i holding the start of block i and the last row the end of the last block.
// The rows show a BlockSet; edits go back to the entry's editor as signals.
class OneBlocks : public QFrame
{
    Q_OBJECT
public:
    // A set is built for maxBlocks blocks at once (the entry asks for 10);
    // the default is a set of 0 blocks, a single row.
    explicit OneBlocks(QWidget *parent = nullptr, int maxBlocks = 0);
    ~OneBlocks() override;

    QList<OneBlock *> rows;

    void build(int maxBlocks);
    // Shows the set: its texts, and its count of rows with their labels.
    void showSet(const BlockSet &set);

signals:
    void startEdited(int row, const QString &text);
    void pointsEdited(int row, const QString &text);
    void deltaEdited(int row, const QString &text);

private:
    void clearRows();
    int senderRow() const;

    QGridLayout *grid = nullptr;
    int shownCount = -1;
};
