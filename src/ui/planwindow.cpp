/*
 * Keeps the plan as the run made it (rawPlan) and derives everything shown from it: showPlan
 * applies the operator's leave and return hours through NightView, then hands the adjusted plan to
 * the table model and the timeline and writes the summary and the night warning. setSchedule
 * stores the list and measured durations that suggestOrder needs; it asks OrderSuggestion for an
 * order, recomputes a plan in that order and fills a two-column comparison beside the typed order.
 * Pins are runs of schedule positions kept together: togglePin edits them from the table
 * selection, and accepting a suggestion rewrites them to their new positions before orderAccepted
 * is emitted.
 */
#include "planwindow.h"

#include "screenfit.h"
#include "scheduleentry.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableWidgetItem>

#include <algorithm>

PlanWindow::PlanWindow(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    fitWindowsToScreen();
    ui.table->setModel(&model);
    ui.table->verticalHeader()->hide();
    ui.table->horizontalHeader()->setStretchLastSection(true);
    // The timeline becomes the splitter's second pane; the 3 to 1 stretch factors give the table
    // three parts of any space the splitter gains for each one the timeline gets.
    ui.splitter->addWidget(&line);
    ui.splitter->setStretchFactor(0, 3);
    ui.splitter->setStretchFactor(1, 1);
    // These stay hidden until they have content: nextL through setProgressText, nightL when
    // showPlan has a warning, compareG through suggestOrder, undoB through setUndoAvailable.
    ui.nextL->hide();
    ui.nightL->hide();
    ui.compareG->hide();
    ui.compareG->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    ui.undoB->hide();
    // The leave time is editable only while its check box is ticked; hoursEdited keeps the two in
    // step after each toggle.
    ui.leaveE->setEnabled(false);
    connect(ui.table, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        // The row indexes the shown plan's entries, and the signal carries that entry's schedule
        // position, not the row; rows beyond the entries list are ignored.
        if (index.isValid() && index.row() < model.plan().entries.size())
            emit entryActivated(model.plan().entries.at(index.row()).position);
    });
    // Any change to the hours recomputes the shown plan before hoursChanged goes out, so a slot
    // that reads hours() or night() sees what is already displayed.
    auto hoursEdited = [this] {
        ui.leaveE->setEnabled(ui.leaveC->isChecked());
        showPlan();
        emit hoursChanged();
    };
    connect(ui.leaveC, &QCheckBox::toggled, this, hoursEdited);
    connect(ui.leaveE, &QTimeEdit::timeChanged, this, hoursEdited);
    connect(ui.returnsE, &QTimeEdit::timeChanged, this, hoursEdited);
    connect(ui.pinB, &QPushButton::clicked, this, &PlanWindow::togglePin);
    connect(ui.suggestB, &QPushButton::clicked, this, &PlanWindow::suggestOrder);
    connect(ui.acceptB, &QPushButton::clicked, this, [this] {
        ui.compareG->hide();
        // The runs kept together keep their entries at their new places.
        QList<QPair<int, int>> moved;
        // Each pin is mapped through indexOf into the new order: with suggested order {2, 0, 1},
        // pin (0, 1) becomes (1, 2), because old position 0 is now at index 1 and old position 1
        // at index 2.
        for (const QPair<int, int> &pin : std::as_const(pinned))
            moved.append({int(suggested.order.indexOf(pin.first)), int(suggested.order.indexOf(pin.second))});
        pinned = moved;
        model.setPins(pinned);
        emit orderAccepted(suggested.order);
    });
    // Keep closes the comparison and changes nothing: pins and order stay as they were.
    connect(ui.keepB, &QPushButton::clicked, ui.compareG, &QWidget::hide);
    connect(ui.undoB, &QPushButton::clicked, this, &PlanWindow::undoRequested);
}

void PlanWindow::setHours(const OperatorHours &h)
{
    // The blockers stop the setters below from firing hoursEdited and thus hoursChanged; showPlan
    // is called once at the end instead.
    const QSignalBlocker a(ui.leaveC), b(ui.leaveE), c(ui.returnsE);
    ui.leaveC->setChecked(h.isSet());
    // With no leave time the edit keeps whatever time it last showed, only disabled, and hours()
    // ignores it while the box is unticked.
    if (h.isSet())
        ui.leaveE->setTime(h.leaves);
    ui.leaveE->setEnabled(h.isSet());
    ui.returnsE->setTime(h.returns);
    showPlan();
}

OperatorHours PlanWindow::hours() const
{
    OperatorHours h;
    // The times are rebuilt from hour and minute only, so seconds and milliseconds in the edits
    // never reach the hours.
    if (ui.leaveC->isChecked())
        h.leaves = QTime(ui.leaveE->time().hour(), ui.leaveE->time().minute());
    h.returns = QTime(ui.returnsE->time().hour(), ui.returnsE->time().minute());
    return h;
}

void PlanWindow::setPlan(const RunPlan &plan)
{
    // rawPlan stays as given; the waits from the leave time are applied anew in every showPlan, so
    // changing the hours never compounds them.
    rawPlan = plan;
    showPlan();
    // Columns sized once from their contents (not per row: a long run has many).
    ui.table->resizeColumnsToContents();
}

void PlanWindow::setSchedule(const QList<ScheduleEntry> &list, const RunPlan::MeasuredDurations &measured)
{
    schedule = list;
    measuredDurations = measured;
    // Runs beyond a shorter list are dropped.
    pinned.erase(std::remove_if(pinned.begin(), pinned.end(),
                                [&list](const QPair<int, int> &p) { return p.second >= list.size(); }),
                 pinned.end());
    model.setPins(pinned);
}

void PlanWindow::setRunning(bool r)
{
    running = r;
    // A suggestion open when the run starts is hidden, because its order could no longer be
    // accepted.
    ui.suggestB->setEnabled(!r);
    ui.pinB->setEnabled(!r);
    if (r)
        ui.compareG->hide();
}

void PlanWindow::showPlan()
{
    const RunPlan &plan = rawPlan;
    // The night view is stored in the member, so night() and the typed column of the comparison
    // use the figures that were last displayed.
    nightView = NightView::compute(plan, hours());
    const RunPlan shown = nightView.applied(plan);
    // The model shows the adjusted plan and learns which row is the first wait for a person;
    // firstWaitIndex comes from the night view.
    model.setPlan(shown);
    model.setWaitRow(nightView.firstWaitIndex);
    line.setPlan(shown);
    line.setNight(nightView);
    int prompts = 0;
    // This counts entries that have at least one prompt, not single prompts, and it counts them on
    // the raw plan.
    for (const PlannedEntry &e : plan.entries)
        prompts += e.prompts.isEmpty() ? 0 : 1;
    QString summary = tr("%n entries, from %1 to %2 (%3); the operator is needed at %4 of them.", nullptr,
                         int(plan.entries.size()))
                              .arg(shown.start.toString(QStringLiteral("yyyy-MM-dd hh:mm")),
                                   shown.end.toString(QStringLiteral("yyyy-MM-dd hh:mm")),
                                   PlanModel::durationText(shown.totalSeconds))
                              .arg(prompts);
    // haltPosition is zero-based with -1 for none; the text shows it one-based, so a halt at
    // position 4 reads "entry 5".
    if (plan.haltPosition >= 0)
        summary += QLatin1Char(' ') + tr("The run will not get past entry %1.").arg(plan.haltPosition + 1);
    if (nightView.active)
        summary += QLatin1Char(' ')
                + tr("After %1: %2 prompts, %3 waiting for a person, %4 unattended.")
                          .arg(nightView.leaveAt.toString(QStringLiteral("hh:mm")))
                          .arg(nightView.promptsAfterLeave)
                          .arg(PlanModel::durationText(nightView.waitSeconds),
                               PlanModel::durationText(nightView.unattendedSeconds));
    ui.summaryL->setText(summary);
    const QString warning = nightView.warning(plan);
    ui.nightL->setText(warning);
    ui.nightL->setVisible(!warning.isEmpty());
}

void PlanWindow::setPins(const QList<QPair<int, int>> &pins)
{
    // The pins replace the current list wholesale and go straight to the model for display.
    pinned = pins;
    model.setPins(pinned);
}

void PlanWindow::togglePin()
{
    const QModelIndexList rows = ui.table->selectionModel()->selectedRows();
    QList<int> positions;
    // Selected rows are turned into schedule positions; only their smallest and largest matter, so
    // a gap in the selection still covers the whole span.
    for (const QModelIndex &i : rows) {
        if (i.row() < model.plan().entries.size())
            positions << model.plan().entries.at(i.row()).position;
    }
    if (positions.isEmpty())
        return;
    const int first = *std::min_element(positions.cbegin(), positions.cend());
    const int last = *std::max_element(positions.cbegin(), positions.cend());
    // Selected rows inside runs kept together free them; others make a run.
    const qsizetype before = pinned.size();
    // Every pin overlapping [first, last] is removed. Example: with pin (2, 4), selecting
    // positions 3 to 6 frees (2, 4) and adds nothing.
    pinned.erase(std::remove_if(pinned.begin(), pinned.end(),
                                [first, last](const QPair<int, int> &p) {
                                    return p.first <= last && p.second >= first;
                                }),
                 pinned.end());
    // A new pin is added only if nothing was freed and the span covers more than one position:
    // positions 6 to 8 with no overlap add (6, 8), while a single selected row adds nothing.
    if (pinned.size() == before && last > first)
        pinned.append({first, last});
    // Pins are kept sorted by first end, then by second end.
    std::sort(pinned.begin(), pinned.end());
    model.setPins(pinned);
}

namespace {

// The order as one-based positions separated by spaces, for example "3 1 2" for positions 2, 0 and
// 1.
QString orderText(const RunPlan &plan)
{
    QStringList numbers;
    for (const PlannedEntry &e : plan.entries)
        numbers << QString::number(e.position + 1);
    return numbers.join(QLatin1Char(' '));
}

} // namespace

void PlanWindow::suggestOrder()
{
    // Nothing happens during a run or when no schedule has been given.
    if (running || schedule.isEmpty())
        return;
    OrderRequest request;
    request.hours = hours();
    // A plan that has not been started has no valid start time; the suggestion is then timed from
    // now.
    request.start = rawPlan.start.isValid() ? rawPlan.start : QDateTime::currentDateTime();
    request.startPosition = rawPlan.startPosition;
    request.pins = pinned;
    request.keepHolderOrder = ui.holderOrderC->isChecked();
    request.model = DurationModel::fromConfig();
    request.measured = measuredDurations;
    suggested = OrderSuggestion::suggest(schedule, request);
    // The reordered list gives each entry a position equal to its index in the new order, so a
    // mapping back is needed below.
    suggestedRun = RunPlan::compute(reorderedList(schedule, suggested.order), request.startPosition, request.start,
                                    request.model, measuredDurations);
    // The entries keep the numbers the operator knows them by.
    for (PlannedEntry &e : suggestedRun.entries)
        e.position = suggested.order.value(e.position, e.position);
    if (suggestedRun.haltPosition >= 0)
        suggestedRun.haltPosition = suggested.order.value(suggestedRun.haltPosition, suggestedRun.haltPosition);
    // The typed column uses the night view from the last showPlan and is not recomputed here.
    fillComparison(rawPlan, nightView);
    ui.compareG->show();
}

void PlanWindow::fillComparison(const RunPlan &typed, const NightView &typedNight)
{
    // The suggested plan is measured with the same hours as the typed plan, so the two columns
    // compare like with like.
    const NightView other = NightView::compute(suggestedRun, hours());
    const QStringList rows = {tr("Order"),          tr("Prompts in total"), tr("Prompts after leaving"),
                              tr("Waits for a person"), tr("Estimated end"), tr("Runs unattended")};
    // The table is cleared and rebuilt on every call; the items created below are owned by the
    // table.
    ui.compareT->clear();
    ui.compareT->setRowCount(int(rows.size()));
    ui.compareT->setColumnCount(2);
    ui.compareT->setHorizontalHeaderLabels({tr("Your order"), tr("Suggested order")});
    ui.compareT->setVerticalHeaderLabels(rows);
    const QString endFormat = QStringLiteral("yyyy-MM-dd hh:mm");
    auto column = [this, &endFormat](int c, const RunPlan &plan, const NightView &v) {
        const QStringList cells = {orderText(plan),
                                   QString::number(v.promptsTotal),
                                   v.active ? QString::number(v.promptsAfterLeave) : tr("(no leave time)"),
                                   PlanModel::durationText(v.waitSeconds),
                                   v.end.toString(endFormat),
                                   PlanModel::durationText(v.unattendedSeconds)};
        for (int r = 0; r < cells.size(); ++r) {
            auto *item = new QTableWidgetItem(cells.at(r));
            if (r == 0)
                item->setToolTip(cells.at(r));
            // The after-leaving count is shown in red only when a leave time is set and at least
            // one prompt falls after it.
            if (r == 2 && v.promptsAfterLeave > 0 && v.active)
                item->setForeground(QColor(200, 0, 0));
            ui.compareT->setItem(r, c, item);
        }
    };
    column(0, typed, typedNight);
    column(1, suggestedRun, other);
    // One line a figure; the whole order is in its tool tip.
    ui.compareT->setWordWrap(false);
    ui.compareT->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    ui.compareT->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The fixed height is exactly header plus six rows of default height plus both frame edges, so
    // every figure shows and no vertical scroll bar is needed.
    const int height = ui.compareT->horizontalHeader()->sizeHint().height()
            + ui.compareT->verticalHeader()->defaultSectionSize() * ui.compareT->rowCount()
            + 2 * ui.compareT->frameWidth();
    ui.compareT->setFixedHeight(height);
    ui.compareT->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QString bound;
    // The text under the table is chosen in this order: an error from the suggestion, then no
    // change, then an exhaustive search, otherwise the lower bound on prompts against the
    // suggested plan's total.
    if (!suggested.error.isEmpty())
        bound = suggested.error;
    else if (!suggested.changes())
        bound = tr("Your order is already the best found.");
    else if (suggested.exact)
        bound = tr("Every order allowed was tried: none is better.");
    else
        bound = tr("No order can have fewer than %1 prompts; this one has %2.")
                        .arg(suggested.promptLowerBound)
                        .arg(other.promptsTotal);
    ui.boundL->setText(bound);
    // Accept is offered only for an error-free suggestion that actually changes the order.
    ui.acceptB->setEnabled(suggested.error.isEmpty() && suggested.changes());
}

void PlanWindow::setUndoAvailable(bool available)
{
    ui.undoB->setVisible(available);
}

void PlanWindow::setNow(const QDateTime &now)
{
    line.setNow(now);
}

void PlanWindow::setProgressText(const QString &text)
{
    ui.nextL->setText(text);
    ui.nextL->setVisible(!text.isEmpty());
}
