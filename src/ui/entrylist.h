#pragma once

#include "schedulestore.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QGridLayout;
class QScrollArea;
class QWidget;
class ScheduleEdit;
struct Finding;

// The schedule list on screen: one scrolling column of entry editors, numbered
// from 1. The entries are values in the store; an editor is made only for the
// entries in view (and reused as the list scrolls), so a list of thousands
// opens, scrolls and closes at the pace of a short one.
class EntryList : public QObject
{
    Q_OBJECT
public:
    using Id = ScheduleStore::Id;
    // Makes an editor, its signals connected, as a child of parent.
    using Factory = std::function<ScheduleEdit *(QWidget *parent)>;

    EntryList(QScrollArea *scroll, QGridLayout *layout, ScheduleStore *store, Factory factory,
              QObject *parent = nullptr);
    ~EntryList() override;

    qsizetype size() const { return entries.size(); }
    bool isEmpty() const { return entries.isEmpty(); }
    Id idAt(qsizetype i) const { return entries.at(i).id; }
    QList<Id> ids() const;
    // Position of an editor or an id in the list, -1 when not there.
    qsizetype indexOf(const ScheduleEdit *e) const;
    qsizetype indexOfId(Id id) const;

    // Puts an entry at position i; an editor handed in (from the cut buffer)
    // shows it from now on.
    void insert(qsizetype i, Id id, ScheduleEdit *editor = nullptr);
    // Takes the entry at position i out of the list, with an editor made for
    // it if it had none; the caller owns the editor then.
    ScheduleEdit *take(qsizetype i);

    // The background of an entry (running, finished, error, none).
    void setStyle(qsizetype i, const QString &style);
    QString style(qsizetype i) const { return entries.at(i).style; }
    // The tooltip of an entry's row (why it failed), empty for none.
    void setToolTip(qsizetype i, const QString &tip);
    QString toolTip(qsizetype i) const { return entries.at(i).tip; }
    // The editor of an entry, made if it has none; it stays while the list
    // keeps every editor (see editors()).
    ScheduleEdit *editorAt(qsizetype i);
    ScheduleEdit *liveEditor(qsizetype i) const { return entries.at(i).editor; }
    // Every entry's editor, in order. Made for whoever needs them all (tests,
    // short lists); from then on no editor of the list is reused.
    QList<ScheduleEdit *> editors();
    int liveEditorCount() const;

    // Puts the entries in another order (the old positions in their new
    // order); each keeps its editor, marks and style.
    void reorder(const QList<int> &order);
    // Places the editors after the list changed and numbers them.
    void relayout();
    // Scrolls up or down so that entry i is in view; across only when no
    // part of it is in view.
    // Scrolls so that entry i is in view, its number, holder and sample
    // (the left end of the row) included.
    void scrollTo(qsizetype i);

    // The entry being run (-1 for none): it shows the operator's wait.
    void setCurrent(qsizetype i);
    qsizetype current() const { return currentIndex; }
    // What the Check found: each entry's errors and warnings, on its E. and
    // W. buttons, until the entry is edited. Entries without findings show
    // none.
    void showFindings(const QList<Finding> &findings);

    // The data check of an entry's last scan as a mark on its row (an empty
    // verdict: none); it stays with the entry as editors are reused.
    void setDataMark(Id id, const QString &verdict, const QString &toolTip);
    QString dataVerdict(qsizetype i) const { return entries.at(i).dataVerdict; }

signals:
    // The operator clicked the data mark of the entry with this id.
    void dataMarkClicked(EntryList::Id id);

public slots:
    // Open operator prompts, shown on the running entry's row.
    void showOperatorWait(int count, const QDateTime &since);

private:
    struct Slot {
        Id id = 0;
        QString style;
        QString tip;
        // What the last Check found, until the entry is edited.
        bool checked = false;
        QStringList checkErrors;
        QStringList checkWarnings;
        QString dataVerdict;
        QString dataTip;
        ScheduleEdit *editor = nullptr;
    };

    bool eventFilter(QObject *watched, QEvent *event) override;
    void updateVisible();
    void assign(qsizetype i, ScheduleEdit *e);
    void release(qsizetype i);
    ScheduleEdit *makeEditor();
    void place(qsizetype i);
    int pitch();
    bool busy(const ScheduleEdit *e) const;
    // Widens the rows to the widest editor in use.
    void fitWidth();
    void showNote(qsizetype i);

    QScrollArea *scroll;
    QWidget *canvas;
    ScheduleStore *store;
    Factory factory;
    QList<Slot> entries;
    QList<ScheduleEdit *> pool;
    int rowHeight = 0;
    int rowWidth = 0;
    bool keepAll = false;
    qsizetype currentIndex = -1;
    QString operatorWait;
    bool updating = false;
};
