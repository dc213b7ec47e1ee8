/*
 * Shows a long schedule as rows in a scroll area, while making editors only for rows near the
 * view. Each entry has a slot with its id and with the look, tooltip, check findings and data mark
 * it should show. So an editor can go back to a pool, and a row can be shown later by refilling
 * another editor from the store and the slot. updateVisible gives editors to rows in view plus a
 * margin and releases those out of view. relayout sizes the canvas to all rows and places the live
 * editors. Row size is learnt from the first editor made.
 */
#include "entrylist.h"

#include "prompter.h"
#include "schedulecheck.h"
#include "scheduleedit.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace {

// Vertical gap in pixels between rows; row i starts at i times (row height plus this).
const int spacing = 2;
// Editors made beyond the rows in view, above and below, so that a small
// scroll shows finished rows at once.
const int spare = 3;
// Released editors beyond this many are deleted instead of being kept for reuse.
const int maxPool = 16;

// Rows are as wide as the widest one wants; a narrower row leaves the rest
// empty at its end, so that the columns of all rows stand one under another.
int rowWidthOf(const ScheduleEdit *e)
{
    return e->sizeHint().width();
}

} // namespace

EntryList::EntryList(QScrollArea *scroll, QGridLayout *layout, ScheduleStore *store, Factory factory,
                     QObject *parent)
    : QObject(parent)
    , scroll(scroll)
    , canvas(new QWidget)
    , store(store)
    , factory(std::move(factory))
{
    canvas->setObjectName(QStringLiteral("EntryCanvas"));
    layout->addWidget(canvas, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    // The canvas has no size until relayout gives it one from the row count.
    canvas->setFixedSize(0, 0);
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &EntryList::updateVisible);
    scroll->viewport()->installEventFilter(this);
    // An editor whose size hint changes (a longer text, more block rows)
    // posts a layout request to the canvas.
    canvas->installEventFilter(this);
}

EntryList::~EntryList()
{
    scroll->viewport()->removeEventFilter(this);
    canvas->removeEventFilter(this);
}

bool EntryList::eventFilter(QObject *watched, QEvent *event)
{
    // Resize and Show change how many rows fit in view.
    if (watched == scroll->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        updateVisible();
    if (watched == canvas && event->type() == QEvent::LayoutRequest)
        fitWidth();
    return QObject::eventFilter(watched, event);
}

QList<EntryList::Id> EntryList::ids() const
{
    QList<Id> out;
    out.reserve(entries.size());
    for (const Slot &s : entries)
        out << s.id;
    return out;
}

qsizetype EntryList::indexOf(const ScheduleEdit *e) const
{
    if (!e)
        return -1;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i).editor == e)
            return i;
    }
    return -1;
}

qsizetype EntryList::indexOfId(Id id) const
{
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i).id == id)
            return i;
    }
    return -1;
}

void EntryList::insert(qsizetype i, Id id, ScheduleEdit *editor)
{
    Slot s;
    s.id = id;
    if (editor) {
        // The editor's current look and mark become the slot's, so they survive its later release
        // and refill.
        s.style = editor->styleSheet();
        // Back from the cut buffer with its data mark.
        if (const QToolButton *mark = editor->dataMark(); mark && !mark->isHidden()) {
            s.dataVerdict = mark->text();
            s.dataTip = mark->toolTip();
        }
        editor->setParent(canvas);
        s.editor = editor;
    }
    entries.insert(i, s);
}

// The slot is removed and its editor returned, made first if the row had none.
ScheduleEdit *EntryList::take(qsizetype i)
{
    ScheduleEdit *e = editorAt(i);
    entries.removeAt(i);
    return e;
}

void EntryList::setStyle(qsizetype i, const QString &style)
{
    Slot &s = entries[i];
    s.style = style;
    // Restyling repolishes the editor's whole tree: only when it changes.
    if (s.editor && s.editor->styleSheet() != style)
        s.editor->setStyleSheet(style);
}

void EntryList::setToolTip(qsizetype i, const QString &tip)
{
    Slot &s = entries[i];
    s.tip = tip;
    if (s.editor)
        s.editor->setToolTip(tip);
}

// Pooled editors are reused as they are; a new one is connected once, and its handlers find their
// row through the editor, since an editor moves between rows.
ScheduleEdit *EntryList::makeEditor()
{
    if (!pool.isEmpty())
        return pool.takeLast();
    ScheduleEdit *e = factory(canvas);
    // An edit drops the entry's Check marks, in the list as in the editor.
    connect(e, &ScheduleEdit::entryChanged, this, [this, e] {
        const qsizetype i = indexOf(e);
        if (i >= 0)
            entries[i].checked = false;
    });
    connect(e, &ScheduleEdit::dataMarkClicked, this, [this, e] {
        const qsizetype i = indexOf(e);
        if (i >= 0)
            emit dataMarkClicked(entries.at(i).id);
    });
    // The first editor made fixes the row height for good; later editors only widen rows, through
    // fitWidth.
    if (rowHeight == 0) {
        const QSize hint = e->sizeHint();
        rowHeight = hint.height();
        rowWidth = qMax(rowWidth, rowWidthOf(e));
    }
    return e;
}

void EntryList::fitWidth()
{
    int widest = rowWidth;
    for (const Slot &s : std::as_const(entries)) {
        if (s.editor)
            widest = qMax(widest, rowWidthOf(s.editor));
    }
    // Only a row wider than every row before changes anything.
    if (widest == rowWidth)
        return;
    // Rows only grow: a row that narrows again would move the scroll range
    // under the operator.
    rowWidth = widest;
    canvas->setFixedWidth(rowWidth);
    for (const Slot &s : std::as_const(entries)) {
        if (s.editor)
            s.editor->resize(rowWidth, rowHeight);
    }
}

void EntryList::setCurrent(qsizetype i)
{
    const qsizetype was = currentIndex;
    currentIndex = i;
    // The wait note moves from the old current row to the new one.
    if (was >= 0 && was < entries.size() && entries.at(was).editor)
        entries.at(was).editor->setOperatorNote(QString());
    showNote(currentIndex);
}

void EntryList::showOperatorWait(int count, const QDateTime &since)
{
    operatorWait = Prompter::waitingText(count, since);
    showNote(currentIndex);
}

void EntryList::showNote(qsizetype i)
{
    if (i >= 0 && i < entries.size() && entries.at(i).editor)
        entries.at(i).editor->setOperatorNote(operatorWait);
}

void EntryList::showFindings(const QList<Finding> &findings)
{
    // Every entry is marked checked, so one without findings shows as clean rather than unchecked.
    for (Slot &s : entries) {
        s.checked = true;
        s.checkErrors.clear();
        s.checkWarnings.clear();
    }
    for (const Finding &f : findings) {
        // Findings with a position outside the list are dropped.
        if (f.position < 0 || f.position >= entries.size())
            continue;
        Slot &s = entries[f.position];
        if (f.severity == Finding::Error)
            s.checkErrors << f.text;
        else
            s.checkWarnings << f.text;
    }
    for (const Slot &s : std::as_const(entries)) {
        if (s.editor)
            s.editor->setCheckFindings(s.checkErrors, s.checkWarnings);
    }
}

void EntryList::setDataMark(Id id, const QString &verdict, const QString &toolTip)
{
    const qsizetype i = indexOfId(id);
    if (i < 0)
        return;
    Slot &s = entries[i];
    s.dataVerdict = verdict;
    s.dataTip = toolTip;
    if (s.editor)
        s.editor->setDataMark(verdict, toolTip);
}

int EntryList::pitch()
{
    // Before any editor exists, one is made and pooled only to measure a row.
    if (rowHeight == 0)
        pool << makeEditor();   // learns the size of a row
    return rowHeight + spacing;
}

void EntryList::assign(qsizetype i, ScheduleEdit *e)
{
    Slot &s = entries[i];
    ScheduleEntry value;
    // If the store has no value for the id, the editor keeps whatever entry it showed before.
    if (store->get(s.id, value))
        e->setEntry(value);
    e->entryId = s.id;
    if (e->styleSheet() != s.style)
        e->setStyleSheet(s.style);
    e->setToolTip(s.tip);
    e->setOperatorNote(i == currentIndex ? operatorWait : QString());
    if (s.checked)
        e->setCheckFindings(s.checkErrors, s.checkWarnings);
    else
        e->clearCheckFindings();
    e->setDataMark(s.dataVerdict, s.dataTip);
    s.editor = e;
}

void EntryList::release(qsizetype i)
{
    Slot &s = entries[i];
    ScheduleEdit *e = s.editor;
    s.editor = nullptr;
    e->hide();
    // Example: with 16 editors already pooled, a 17th released one is deleted later.
    if (pool.size() < maxPool)
        pool << e;
    else
        e->deleteLater();
}

ScheduleEdit *EntryList::editorAt(qsizetype i)
{
    if (!entries.at(i).editor)
        assign(i, makeEditor());
    return entries.at(i).editor;
}

QList<ScheduleEdit *> EntryList::editors()
{
    // Once every editor has been handed out, none is released again, since callers hold the
    // pointers.
    keepAll = true;
    QList<ScheduleEdit *> out;
    out.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        out << editorAt(i);
    relayout();
    return out;
}

int EntryList::liveEditorCount() const
{
    int n = 0;
    for (const Slot &s : entries)
        n += s.editor != nullptr;
    return n;
}

bool EntryList::busy(const ScheduleEdit *e) const
{
    // The operator is typing in it, or one of its windows is open.
    const QWidget *focus = QApplication::focusWidget();
    return (focus && e->isAncestorOf(focus)) || e->hasOpenWindows();
}

void EntryList::place(qsizetype i)
{
    ScheduleEdit *e = entries.at(i).editor;
    // Example: with a row height of 30 and a pitch of 32, row 4 starts at 128.
    e->setGeometry(0, int(i) * pitch(), rowWidth, rowHeight);
    e->setNo(int(i + 1));
    if (e->isHidden())
        e->show();
}

void EntryList::reorder(const QList<int> &order)
{
    if (order.size() != entries.size())
        return;
    QList<Slot> moved;
    moved.reserve(entries.size());
    for (int p : order)
        moved << entries.at(p);
    entries = moved;
    // order lists old indexes by new place, so the current row's new index is where its old index
    // appears: with order [2,0,1], current 0 moves to 1.
    if (currentIndex >= 0)
        currentIndex = order.indexOf(int(currentIndex));
    relayout();
}

void EntryList::relayout()
{
    const int p = pitch();
    canvas->setFixedSize(rowWidth, int(entries.size()) * p);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i).editor)
            place(i);
    }
    updateVisible();
}

void EntryList::updateVisible()
{
    // The guard stops re-entry while this call runs.
    if (updating)
        return;
    updating = true;
    const int p = pitch();
    // The part of the canvas in view.
    const int top = scroll->verticalScrollBar()->value() - canvas->y();
    const int height = scroll->viewport()->height();
    // Example: pitch 32, scrolled 320 into the canvas, viewport 200 high: rows 10 to 16 are in
    // view, and with 3 spare, rows 7 to 19 get editors.
    const qsizetype first = qMax<qsizetype>(0, top / p - spare);
    // With an empty list, last is -1, so no row is assigned.
    const qsizetype last = qMin<qsizetype>(entries.size() - 1, (top + height) / p + spare);
    if (!keepAll) {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            // A row the operator is typing in, or has a window open from, keeps its editor while
            // out of view.
            if ((i < first || i > last) && entries.at(i).editor && !busy(entries.at(i).editor))
                release(i);
        }
    }
    for (qsizetype i = first; i <= last; ++i) {
        if (!entries.at(i).editor) {
            assign(i, makeEditor());
            place(i);
        }
    }
    updating = false;
}

void EntryList::scrollTo(qsizetype i)
{
    if (i < 0 || i >= entries.size())
        return;
    const int p = pitch();
    QWidget *viewport = scroll->viewport();
    const QRect r(canvas->x(), canvas->y() + int(i) * p, rowWidth, rowHeight);
    const int left = scroll->horizontalScrollBar()->value();
    // The number, holder and sample sit at the left end of the row.
    if (left > r.left())
        scroll->horizontalScrollBar()->setValue(r.left());
    QScrollBar *bar = scroll->verticalScrollBar();
    const int top = bar->value();
    const int height = viewport->height();
    // The margin is half the space left beside the row, at most 50 pixels.
    const int margin = qMin(50, qMax(0, (height - r.height()) / 2));
    // A row above the view is brought in with the margin above it. A row below is brought in with
    // the margin below it, but not so far that its top loses its margin.
    if (r.top() - margin < top)
        bar->setValue(r.top() - margin);
    else if (r.bottom() + margin > top + height)
        bar->setValue(qMin(r.top() - margin, r.bottom() + margin - height));
}
