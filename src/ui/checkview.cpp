/*
 * Lists the pre-flight check's findings, one row each, and turns activating a row back into that
 * finding's entry position. The list last given is kept in `shown`, so a row's index finds its
 * finding.
 */
#include "checkview.h"

#include <QHeaderView>

CheckView::CheckView(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    ui.list->header()->setStretchLastSection(true);
    connect(ui.list, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        const int i = ui.list->indexOfTopLevelItem(item);
        // A bad item gives index -1 from indexOfTopLevelItem; the range test drops it.
        if (i >= 0 && i < shown.size())
            emit findingActivated(shown.at(i).position);
    });
    // Starts with the empty summary, "No problems found."
    setFindings({});
}

void CheckView::setFindings(const QList<Finding> &findings)
{
    shown = findings;
    ui.list->clear();
    int errors = 0, warnings = 0;
    QList<QTreeWidgetItem *> items;
    items.reserve(findings.size());
    for (const Finding &f : findings) {
        auto *item = new QTreeWidgetItem;
        item->setText(0, ScheduleCheck::severityText(f.severity));
        // Positions count from 0 but are shown from 1, so position 4 reads "5".
        item->setText(1, QString::number(f.position + 1));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(2, f.text);
        item->setToolTip(2, f.text);
        // Any severity other than Error counts as a warning and gets the yellow mark.
        if (f.severity == Finding::Error) {
            item->setBackground(0, QColor(255, 192, 192));
            ++errors;
        } else {
            item->setBackground(0, QColor(255, 255, 192));
            ++warnings;
        }
        items << item;
    }
    ui.list->addTopLevelItems(items);
    ui.list->resizeColumnToContents(0);
    ui.list->resizeColumnToContents(1);
    ui.summaryL->setText(findings.isEmpty() ? tr("No problems found.")
                                            : tr("%1, %2")
                                                      .arg(tr("%n error(s)", nullptr, errors),
                                                           tr("%n warning(s)", nullptr, warnings)));
}
