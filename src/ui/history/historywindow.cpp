/*
 * Lets the operator browse a run record: runs filtered by date, outcome, data verdict, element and
 * sample, then the chosen run's entries, and for a run or an entry its stages, prompts and wire
 * transcript. Five HistoryModel tables are filled by showQuery on a named connection, which
 * connectRecord rebuilds each time a record is opened. applyFilters rebuilds the runs query.
 * Selecting a run calls runSelected, which fills the entries and details, and selecting entries
 * calls entrySelected. A record reached through openRecordWhenReachable is first probed by
 * RecordProbe, and only a matching answer opens it. Chosen entries, or the run's failed ones, are
 * sent on as field lists to append to the schedule, and the table pressed last can be saved as
 * CSV.
 */
#include "historywindow.h"

#include "historymodel.h"
#include "recordquery.h"
#include "recordschema.h"
#include "scheduleappend.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Shared by every window, so each connection any window opens gets a name not used before.
QAtomicInteger<quint32> windowCounter;

// Column order of the runs query in applyFilters. RunResumedBy and RunResumedByOutcome are the
// joined b.id and b.outcome, which only feed the Outcome text.
enum RunColumn {
    RunId, RunStarted, RunEnded, RunOutcome, RunEntries, RunSchedule, RunHost, RunUser, RunResumedFrom,
    RunResumedBy, RunResumedByOutcome, RunVersion
};
// Column order of the entries query in runSelected. "position + 1" makes EntryNo count from 1, and
// "ended_at - started_at" fills EntryDuration.
enum EntryColumn {
    EntryId, EntryNo, EntryHolder, EntrySample, EntryElement, EntryDataFile, EntryStarted, EntryEnded,
    EntryDuration, EntryOutcome, EntryErrors, EntryFieldList, EntryData, EntryReasons, EntryDataPath
};

// A LIKE pattern that finds text anywhere, its own % and _ taken literally.
QString containsPattern(const QString &text)
{
    QString p = text;
    // The backslash is doubled first, so the escapes added for % and _ are not doubled in turn:
    // "5%_a\b" becomes "%5\%\_a\\b%".
    p.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    p.replace(QLatin1Char('%'), QLatin1String("\\%"));
    p.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + p + QLatin1Char('%');
}

// Element symbols are stored as the entry writes them: "Cu", "Fe".
QString elementSymbol(const QString &text)
{
    const QString t = text.trimmed();
    // The text is trimmed, its first letter made upper case and the rest lower: " cU " becomes
    // "Cu". The filter compares with =, so the case must agree with the stored symbol.
    return t.isEmpty() ? t : t.left(1).toUpper() + t.mid(1).toLower();
}

QString csvField(const QString &text)
{
    // A field is quoted only when it holds a comma, quote or line break, and inner quotes are
    // doubled: a"b,c becomes "a""b,c".
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"'))
        && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString t = text;
    t.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

} // namespace

HistoryWindow::HistoryWindow(QWidget *parent)
    : QWidget(parent),
      runs(new HistoryModel(this)),
      entries(new HistoryModel(this)),
      stages(new HistoryModel(this)),
      prompts(new HistoryModel(this)),
      transcript(new HistoryModel(this))
{
    ui.setupUi(this);
    // The runs table is what CSV export writes until another table is pressed.
    activeView = ui.RunsView;

    // Each choice carries the stored outcome word as its data. An empty value means no filter, and
    // "-" stands for runs never ended, which applyFilters turns into a null-outcome test.
    ui.OutcomeFilter->addItem(tr("any"), QString());
    ui.OutcomeFilter->addItem(tr("finished"), QStringLiteral("finished"));
    ui.OutcomeFilter->addItem(tr("stopped"), QStringLiteral("stopped"));
    ui.OutcomeFilter->addItem(tr("error"), QStringLiteral("error"));
    ui.OutcomeFilter->addItem(tr("interrupted"), QStringLiteral("interrupted"));
    ui.OutcomeFilter->addItem(tr("abandoned"), QStringLiteral("abandoned"));
    ui.OutcomeFilter->addItem(tr("not ended"), QStringLiteral("-"));
    ui.DataFilter->addItem(tr("any"), QString());
    // Verdict choices show translated text but filter on the stored word.
    for (const char *verdict : {"good", "poor", "bad", "missing", "unreadable"})
        ui.DataFilter->addItem(HistoryModel::verdictText(QString::fromLatin1(verdict)), QString::fromLatin1(verdict));
    const QDate today = QDate::currentDate();
    // The range starts a month back, but neither bound applies until its check box is ticked.
    ui.FromDate->setDate(today.addMonths(-1));
    ui.ToDate->setDate(today);

    // Kinds index query columns, so they must follow the SELECT lists in applyFilters, runSelected
    // and showDetails.
    runs->setColumnKind(RunStarted, HistoryModel::Time);
    runs->setColumnKind(RunEnded, HistoryModel::Time);
    runs->setColumnKind(RunOutcome, HistoryModel::RunOutcome);
    runs->setResumedByColumns(RunResumedBy, RunResumedByOutcome);
    entries->setColumnKind(EntryErrors, HistoryModel::Lines);
    entries->setColumnKind(EntryReasons, HistoryModel::Lines);
    entries->setColumnKind(EntryStarted, HistoryModel::Time);
    entries->setColumnKind(EntryEnded, HistoryModel::Time);
    entries->setColumnKind(EntryDuration, HistoryModel::Duration);
    entries->setColumnKind(EntryOutcome, HistoryModel::Outcome);
    entries->setColumnKind(EntryData, HistoryModel::Verdict);
    // Stage, prompt and transcript columns are given by number. Column 0 of the stages query must
    // stay the stage number, because StageName reads it.
    stages->setColumnKind(1, HistoryModel::StageName);
    stages->setColumnKind(2, HistoryModel::TimeMs);
    stages->setColumnKind(3, HistoryModel::TimeMs);
    stages->setColumnKind(4, HistoryModel::Duration);
    prompts->setColumnKind(1, HistoryModel::Time);
    prompts->setColumnKind(2, HistoryModel::Time);
    prompts->setColumnKind(3, HistoryModel::Duration);
    transcript->setColumnKind(0, HistoryModel::TimeMs);
    transcript->setColumnKind(1, HistoryModel::Direction);

    // Empty headers belong to columns that are hidden after each query. The texts are applied by
    // showQuery after every new query.
    setupModel(runs, ui.RunsView,
               {tr("Run"), tr("Started"), tr("Ended"), tr("Outcome"), tr("Entries"), tr("Schedule"), tr("Host"),
                tr("User"), tr("Resumes run"), QString(), QString(), tr("Pravix version")});
    setupModel(entries, ui.EntriesView,
               {QString(), tr("No."), tr("Holder"), tr("Sample"), tr("Element"), tr("Data file"), tr("Started"),
                tr("Ended"), tr("Duration"), tr("Outcome"), tr("Errors"), QString(), tr("Data"), tr("Reasons"),
                QString()});
    setupModel(stages, ui.StagesView, {tr("Stage"), tr("Name"), tr("Started"), tr("Ended"), tr("Duration")});
    setupModel(prompts, ui.PromptsView, {tr("Prompt"), tr("Raised"), tr("Acknowledged"), tr("Waited")});
    setupModel(transcript, ui.TranscriptView, {tr("Time"), tr("Direction"), tr("Line")});
    // Only one run can be chosen at a time. Entries allow several, so they can be appended
    // together.
    ui.RunsView->setSelectionMode(QAbstractItemView::SingleSelection);
    ui.EntriesView->setSelectionMode(QAbstractItemView::ExtendedSelection);

    // Typing in the sample or element field restarts a 300 ms timer, so the runs query runs once
    // typing pauses. Return applies the filter at once.
    filterDelay.setSingleShot(true);
    filterDelay.setInterval(300);
    connect(&filterDelay, &QTimer::timeout, this, &HistoryWindow::applyFilters);
    connect(ui.SampleFilter, &QLineEdit::textEdited, &filterDelay, qOverload<>(&QTimer::start));
    connect(ui.ElementFilter, &QLineEdit::textEdited, &filterDelay, qOverload<>(&QTimer::start));
    connect(ui.SampleFilter, &QLineEdit::returnPressed, this, &HistoryWindow::applyFilters);
    connect(ui.ElementFilter, &QLineEdit::returnPressed, this, &HistoryWindow::applyFilters);
    connect(ui.OutcomeFilter, &QComboBox::currentIndexChanged, this, &HistoryWindow::applyFilters);
    connect(ui.DataFilter, &QComboBox::currentIndexChanged, this, &HistoryWindow::applyFilters);
    connect(ui.LoadFailed, &QPushButton::clicked, this, &HistoryWindow::loadFailedClicked);
    connect(ui.Spectrum, &QPushButton::clicked, this, &HistoryWindow::spectrumClicked);
    connect(ui.UseFromDate, &QCheckBox::toggled, ui.FromDate, &QWidget::setEnabled);
    connect(ui.UseToDate, &QCheckBox::toggled, ui.ToDate, &QWidget::setEnabled);
    connect(ui.UseFromDate, &QCheckBox::toggled, this, &HistoryWindow::applyFilters);
    connect(ui.UseToDate, &QCheckBox::toggled, this, &HistoryWindow::applyFilters);
    connect(ui.FromDate, &QDateEdit::dateChanged, this, &HistoryWindow::applyFilters);
    connect(ui.ToDate, &QDateEdit::dateChanged, this, &HistoryWindow::applyFilters);
    connect(ui.Refresh, &QPushButton::clicked, this, &HistoryWindow::refresh);
    connect(ui.ExportCsv, &QPushButton::clicked, this, &HistoryWindow::exportClicked);
    connect(ui.LoadAsSchedule, &QPushButton::clicked, this, &HistoryWindow::loadClicked);
    connect(ui.RunsView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &HistoryWindow::runSelected);
    connect(ui.EntriesView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &HistoryWindow::entrySelected);
    // The table pressed last is the one exportCsv writes.
    for (QTableView *v : {ui.RunsView, ui.EntriesView, ui.StagesView, ui.PromptsView, ui.TranscriptView})
        connect(v, &QAbstractItemView::pressed, this, [this, v] { activeView = v; });
    // Answers can arrive for a record no longer wanted. probing holds the latest request and
    // probed the one actually asked, so an answer for an older record starts a probe of the newer
    // one instead of opening anything.
    connect(&probe, &RecordProbe::answered, this, [this](bool ok, const QString &why) {
        if (!probing)
            return;
        const RecordTarget record = *probing;
        if (record.describe() != probed) {
            // Asked for another record meanwhile: that one is tried now.
            openRecordWhenReachable(record);
            return;
        }
        // A failed probe still sets target, so refresh can try the same record again.
        if (!ok) {
            probing.reset();
            target = record;
            error = tr("Cannot read the run record %1: %2").arg(record.describe(), why);
            setStatus(error, true);
            return;
        }
        probing.reset();
        openRecord(record);
    });
}

HistoryWindow::~HistoryWindow()
{
    // The models hold queries on the connection; they go first.
    for (HistoryModel *m : {runs, entries, stages, prompts, transcript})
        m->clear();
    // connectionName is empty when no record was opened or the last one failed to connect; then
    // there is nothing to close.
    if (!connectionName.isEmpty()) {
        QSqlDatabase::database(connectionName, false).close();
        QSqlDatabase::removeDatabase(connectionName);
    }
}

void HistoryWindow::setupModel(HistoryModel *model, QTableView *view, const QStringList &headers)
{
    view->setModel(model);
    // The header texts ride on the view as a property, because showQuery finds a model's view, and
    // through it the headers, after each query.
    view->setProperty("headers", headers);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
}

void HistoryWindow::openRecordWhenReachable(const RecordTarget &record)
{
    // probing is replaced even while a probe runs; that probe's answer then sees the mismatch and
    // probes this record.
    probing = record;
    setStatus(tr("Reading the run record %1 ...").arg(record.describe()));
    // Only one probe runs at a time. A request made meanwhile waits for the running probe's
    // answer.
    if (!probe.isBusy()) {
        probed = record.describe();
        probe.probe(record);
    }
}

bool HistoryWindow::openRecord(const RecordTarget &record)
{
    // target is set before connecting, so refresh retries this record if the connection fails.
    target = record;
    if (!connectRecord())
        return false;
    applyFilters();
    // applyFilters sets error when its query fails, which makes this return false even though the
    // connection opened.
    return error.isEmpty();
}

bool HistoryWindow::connectRecord()
{
    // The old tables and connection go before the new connection is made, in the same order as in
    // the destructor.
    for (HistoryModel *m : {runs, entries, stages, prompts, transcript})
        m->clear();
    if (!connectionName.isEmpty()) {
        QSqlDatabase::database(connectionName, false).close();
        QSqlDatabase::removeDatabase(connectionName);
    }
    // A fresh name each time, from the counter shared by all windows.
    connectionName = QStringLiteral("pravix.history.%1").arg(++windowCounter);
    QString why;
    const QSqlDatabase db = target->connect(connectionName, true, &why);
    if (!db.isValid()) {
        connectionName.clear();
        error = tr("Cannot read the run record %1: %2").arg(target->describe(), why);
        setStatus(error, true);
        return false;
    }
    // A record not migrated yet has no data columns; they read as empty there.
    schemaVersion = RecordSchema::version(db);
    error.clear();
    return true;
}

void HistoryWindow::setStatus(const QString &text, bool isError)
{
    ui.Status->setText(text);
    ui.Status->setStyleSheet(isError ? QStringLiteral("color: rgb(255, 0, 0);") : QString());
}

bool HistoryWindow::showQuery(HistoryModel *model, const QString &sql, const QVariantList &values)
{
    // With no open connection the table is emptied and false returned, without a message.
    if (connectionName.isEmpty()) {
        model->clear();
        return false;
    }
    QSqlQuery q(QSqlDatabase::database(connectionName, false));
    if (!q.prepare(sql)) {
        error = q.lastError().text();
        setStatus(tr("Cannot read the run record: %1").arg(error), true);
        model->clear();
        return false;
    }
    // Values bind in order to the "?" placeholders, so callers must list them in the order the SQL
    // names them.
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        error = q.lastError().text();
        setStatus(tr("Cannot read the run record: %1").arg(error), true);
        model->clear();
        return false;
    }
    // The model takes the executed query and reads its rows lazily as the view scrolls.
    model->setQuery(std::move(q));
    // Finds the view that belongs to the model. Any model not named here is taken to be the
    // transcript.
    QTableView *view = model == runs ? ui.RunsView
        : model == entries           ? ui.EntriesView
        : model == stages            ? ui.StagesView
        : model == prompts           ? ui.PromptsView
                                     : ui.TranscriptView;
    const QStringList headers = view->property("headers").toStringList();
    for (int i = 0; i < headers.size(); ++i)
        model->setHeaderData(i, Qt::Horizontal, headers.at(i));
    return true;
}

void HistoryWindow::applyFilters()
{
    // Stopped so that a pending delayed run does not repeat this query.
    filterDelay.stop();
    // The run that resumed each run, and how it ended, for the outcome column.
    QString sql = QStringLiteral("SELECT r.id, r.started_at, r.ended_at, r.outcome, r.entry_count, r.schedule_file,"
                                 " r.host, r.user_name, r.resumed_from, b.id, b.outcome, %1 FROM runs r"
                                 " LEFT JOIN runs b ON b.id = (SELECT MIN(n.id) FROM runs n WHERE n.resumed_from = r.id)"
                                 " WHERE 1 = 1")
                      .arg(schemaVersion >= 3 ? QStringLiteral("r.pravix_version") : QStringLiteral("NULL"));
    // values collects bind values in the order each clause adds its "?". In the query above, b is
    // the lowest-numbered run whose resumed_from is this run, and schemas older than 3 read NULL
    // for the version column.
    QVariantList values;
    if (ui.UseFromDate->isChecked()) {
        sql += QLatin1String(" AND r.started_at >= ?");
        // The from bound is local midnight at the start of that day, in the milliseconds the
        // record stores.
        values << QDateTime(ui.FromDate->date(), QTime(0, 0)).toMSecsSinceEpoch();
    }
    if (ui.UseToDate->isChecked()) {
        sql += QLatin1String(" AND r.started_at < ?");
        // The to date is inclusive: the bound is the midnight that starts the next day. For
        // example, to 5 March keeps runs started before 6 March 00:00.
        values << QDateTime(ui.ToDate->date().addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
    }
    const QString outcome = ui.OutcomeFilter->currentData().toString();
    // "Not ended" means no outcome and no later run resuming it, which matches what RunOutcome
    // shows as not ended.
    if (outcome == QLatin1String("-")) {
        sql += QLatin1String(" AND r.outcome IS NULL AND b.id IS NULL");
    } else if (!outcome.isEmpty()) {
        sql += QLatin1String(" AND r.outcome = ?");
        values << outcome;
    }
    const QString verdict = ui.DataFilter->currentData().toString();
    if (!verdict.isEmpty()) {
        // Schemas before 2 have no verdicts, so a verdict filter there matches no run.
        if (schemaVersion >= 2) {
            sql += QLatin1String(" AND r.id IN (SELECT run_id FROM entries WHERE data_verdict = ?)");
            values << verdict;
        } else {
            sql += QLatin1String(" AND 1 = 0");
        }
    }
    // Element and sample must meet in one entry. SQLite's LIKE ignores case,
    // PostgreSQL's ILIKE does the same there.
    const QString element = elementSymbol(ui.ElementFilter->text());
    const QString sample = ui.SampleFilter->text().trimmed();
    const QString like = QSqlDatabase::database(connectionName, false).driverName() == QLatin1String("QPSQL")
        ? QStringLiteral("ILIKE")
        : QStringLiteral("LIKE");
    // With both given, one entry must have this element and the sample text in its sample or
    // holder. The pattern is bound twice, once for each "?".
    if (!element.isEmpty() && !sample.isEmpty()) {
        sql += QStringLiteral(" AND r.id IN (SELECT run_id FROM entries WHERE element = ?"
                              " AND (sample %1 ? ESCAPE '\\' OR holder %1 ? ESCAPE '\\'))")
                   .arg(like);
        values << element << containsPattern(sample) << containsPattern(sample);
    } else if (!element.isEmpty()) {
        sql += QLatin1String(" AND r.id IN (SELECT run_id FROM entries WHERE element = ?)");
        values << element;
    } else if (!sample.isEmpty()) {
        // Two scans of narrow indexes, not one of the wide table.
        sql += QStringLiteral(" AND r.id IN (SELECT run_id FROM entries WHERE sample %1 ? ESCAPE '\\'"
                              " UNION SELECT run_id FROM entries WHERE holder %1 ? ESCAPE '\\')")
                   .arg(like);
        values << containsPattern(sample) << containsPattern(sample);
    }
    // Newest first, with the id breaking ties between runs started in the same millisecond.
    sql += QLatin1String(" ORDER BY r.started_at DESC, r.id DESC");

    // The detail tables and buttons belong to a selected run, which a new runs query drops.
    entries->clear();
    stages->clear();
    prompts->clear();
    transcript->clear();
    ui.LoadAsSchedule->setEnabled(false);
    ui.LoadFailed->setEnabled(false);
    ui.Spectrum->setEnabled(false);
    // On failure, showQuery has already shown the error and emptied the runs table.
    if (!showQuery(runs, sql, values))
        return;
    // The resumed-by columns only feed the Outcome text, so they stay out of sight.
    ui.RunsView->setColumnHidden(RunResumedBy, true);
    ui.RunsView->setColumnHidden(RunResumedByOutcome, true);
    ui.RunsView->resizeColumnToContents(RunOutcome);
    // While canFetchMore is true the model has read only its first rows, so rowCount would be
    // short. In that case no count is shown.
    setStatus(runs->canFetchMore() ? tr("Runs, newest first; more are read as you scroll.")
                                   : tr("%n run(s).", nullptr, runs->rowCount()));
}

void HistoryWindow::refresh()
{
    // A record that could not be read at opening (none written yet, a
    // server away) is tried again.
    if (connectionName.isEmpty() && target) {
        openRecordWhenReachable(*target);
        return;
    }
    applyFilters();
}

qint64 HistoryWindow::selectedRun() const
{
    const QModelIndexList rows = ui.RunsView->selectionModel()->selectedRows(RunId);
    // EditRole reads the stored number, since HistoryModel rewrites only DisplayRole. Returns 0
    // when no run is selected.
    return rows.isEmpty() ? 0 : rows.first().data(Qt::EditRole).toLongLong();
}

void HistoryWindow::runSelected()
{
    const qint64 run = selectedRun();
    stages->clear();
    prompts->clear();
    transcript->clear();
    ui.LoadAsSchedule->setEnabled(false);
    ui.Spectrum->setEnabled(false);
    ui.LoadFailed->setEnabled(false);
    // With no run selected, the entries are emptied too.
    if (run <= 0) {
        entries->clear();
        return;
    }
    // The verdict filter also narrows the run's entries to that verdict, on schemas that have
    // verdicts.
    const QString verdict = ui.DataFilter->currentData().toString();
    QVariantList values{run};
    // Older schemas read NULL for the three data columns, so the column numbers stay the same
    // either way.
    QString sql = QStringLiteral("SELECT id, position + 1, holder, sample, element, data_file, started_at, ended_at,"
                                 " ended_at - started_at, outcome, error_text, field_list, %1"
                                 " FROM entries WHERE run_id = ?")
                      .arg(schemaVersion >= 2 ? QStringLiteral("data_verdict, data_reasons, data_file_path")
                                              : QStringLiteral("NULL, NULL, NULL"));
    if (!verdict.isEmpty() && schemaVersion >= 2) {
        sql += QLatin1String(" AND data_verdict = ?");
        values << verdict;
    }
    if (!showQuery(entries, sql + QLatin1String(" ORDER BY id"), values))
        return;
    ui.EntriesView->setColumnHidden(EntryId, true);
    ui.EntriesView->setColumnHidden(EntryFieldList, true);
    ui.EntriesView->setColumnHidden(EntryDataPath, true);
    // The reasons are the widest text of an entry: shown whole, never cut.
    ui.EntriesView->resizeColumnToContents(EntryReasons);
    ui.EntriesView->resizeColumnToContents(EntryErrors);
    // Enabled only when the record has failed entries for this run; this asks the database on each
    // run selection.
    ui.LoadFailed->setEnabled(!failedFieldLists().isEmpty());
    // With no entry chosen the run's own prompts and transcript show.
    showDetails(run, 0);
}

void HistoryWindow::entrySelected()
{
    const QModelIndexList rows = ui.EntriesView->selectionModel()->selectedRows(EntryId);
    ui.LoadAsSchedule->setEnabled(!rows.isEmpty());
    ui.Spectrum->setEnabled(!selectedDataFile().isEmpty());
    const QModelIndex current = ui.EntriesView->selectionModel()->currentIndex();
    // The current row wins when it is selected; otherwise the first selected row is used. With
    // none, 0 shows the run's own details.
    const qint64 entry = current.isValid() && ui.EntriesView->selectionModel()->isRowSelected(current.row())
        ? entries->index(current.row(), EntryId).data(Qt::EditRole).toLongLong()
        : (rows.isEmpty() ? 0 : rows.first().data(Qt::EditRole).toLongLong());
    showDetails(selectedRun(), entry);
}

void HistoryWindow::showDetails(qint64 runId, qint64 entryId)
{
    if (runId <= 0 && entryId <= 0)
        return;
    // With an entry, all three tables show that entry's rows. Without one, stages are cleared,
    // since they belong to entries, while prompts and transcript show the whole run.
    const QString where = entryId > 0 ? QStringLiteral("entry_id = ?") : QStringLiteral("run_id = ?");
    const QVariant id = entryId > 0 ? entryId : runId;
    if (entryId > 0)
        showQuery(stages,
                  QStringLiteral("SELECT stage, name, started_at, ended_at, ended_at - started_at"
                                 " FROM stages WHERE entry_id = ? ORDER BY id"),
                  {id});
    else
        stages->clear();
    showQuery(prompts,
              QStringLiteral("SELECT text, raised_at, acknowledged_at, acknowledged_at - raised_at"
                             " FROM prompts WHERE %1 ORDER BY id").arg(where),
              {id});
    showQuery(transcript,
              QStringLiteral("SELECT at, direction, line FROM transcript WHERE %1 ORDER BY id").arg(where), {id});
}

QList<QStringList> HistoryWindow::selectedFieldLists() const
{
    QList<int> rows;
    for (const QModelIndex &i : ui.EntriesView->selectionModel()->selectedRows())
        rows << i.row();
    // Rows are sorted, so entries are appended in table order, not in the order they were clicked.
    std::sort(rows.begin(), rows.end());
    QList<QStringList> lists;
    for (int row : std::as_const(rows)) {
        // field_list holds a JSON array of strings. Text that is not an array gives an empty list
        // for that entry.
        const QByteArray json = entries->index(row, EntryFieldList).data(Qt::EditRole).toString().toUtf8();
        QStringList fields;
        for (const QJsonValue &v : QJsonDocument::fromJson(json).array())
            fields << v.toString();
        lists << fields;
    }
    return lists;
}

QList<QStringList> HistoryWindow::failedFieldLists() const
{
    const qint64 run = selectedRun();
    if (run <= 0 || connectionName.isEmpty())
        return {};
    // Reads the failed entries straight from the record, so the filters that narrow the entries
    // table do not affect it.
    return RecordQuery::failedEntries(QSqlDatabase::database(connectionName, false), run);
}

QString HistoryWindow::selectedDataFile() const
{
    const QModelIndex current = ui.EntriesView->selectionModel()->currentIndex();
    if (!current.isValid())
        return QString();
    const QString path = entries->index(current.row(), EntryDataPath).data(Qt::EditRole).toString();
    // Uses the full data path when one was recorded, else the bare data file name.
    return path.isEmpty() ? entries->index(current.row(), EntryDataFile).data(Qt::EditRole).toString() : path;
}

void HistoryWindow::appendToSchedule(const QList<QStringList> &fieldLists)
{
    if (fieldLists.isEmpty())
        return;
    // scheduleDataFiles, when set, names the data files already in the schedule; without it
    // nothing clashes.
    const QStringList names = scheduleDataFiles ? scheduleDataFiles() : QStringList();
    const QStringList taken = ScheduleAppend::clashes(names, fieldLists);
    QList<QStringList> lists = fieldLists;
    QStringList renamed;
    if (!taken.isEmpty()) {
        // askNumbering replaces the question box when set. The box's default answer is to number.
        const bool number = askNumbering
            ? askNumbering(taken)
            : QMessageBox::question(this, tr("Data file names in use"),
                                    tr("%n data file name(s) of these entries are in the schedule already: %1.\n"
                                       "Number them (Cu-0001.dat -> Cu-0001-2.dat), or keep them as they are?",
                                       nullptr, int(taken.size()))
                                        .arg(taken.join(QStringLiteral(", "))),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
                == QMessageBox::Yes;
        // If numbering is declined, the entries keep their names and the status lists the clashing
        // ones.
        if (number)
            lists = ScheduleAppend::numbered(names, fieldLists, &renamed);
    }
    // The lists are only handed on by signal; this window never changes the schedule itself.
    emit loadAsSchedule(lists);
    QString text = tr("%n entry(s) appended to the schedule.", nullptr, int(lists.size()));
    if (!renamed.isEmpty())
        text += QLatin1Char(' ') + tr("Data files numbered: %1.").arg(renamed.join(QStringLiteral(", ")));
    else if (!taken.isEmpty())
        text += QLatin1Char(' ') + tr("Data file names kept although in use: %1.").arg(taken.join(QStringLiteral(", ")));
    setStatus(text);
    emit appended(text);
}

void HistoryWindow::loadClicked()
{
    appendToSchedule(selectedFieldLists());
}

void HistoryWindow::loadFailedClicked()
{
    appendToSchedule(failedFieldLists());
}

void HistoryWindow::spectrumClicked()
{
    const QString path = selectedDataFile();
    const QModelIndex current = ui.EntriesView->selectionModel()->currentIndex();
    // Needs both a file and a current row, because that row's field list goes along with the path.
    if (path.isEmpty() || !current.isValid())
        return;
    QStringList fields;
    const QByteArray json = entries->index(current.row(), EntryFieldList).data(Qt::EditRole).toString().toUtf8();
    for (const QJsonValue &v : QJsonDocument::fromJson(json).array())
        fields << v.toString();
    emit spectrumRequested(path, fields);
}

bool HistoryWindow::exportCsv(const QString &name)
{
    // A name without a suffix gets ".csv": "runs" becomes "runs.csv", while "runs.txt" stays as it
    // is.
    const QString fileName = QFileInfo(name).suffix().isEmpty() ? name + QStringLiteral(".csv") : name;
    QAbstractItemModel *model = activeView->model();
    // Every remaining row is read first, since the model holds only the rows fetched so far and
    // the file must have them all.
    while (model->canFetchMore(QModelIndex()))
        model->fetchMore(QModelIndex());
    // Hidden columns, such as ids, field lists and the resumed-by pair, are left out of the file.
    QList<int> columns;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (!activeView->isColumnHidden(c))
            columns << c;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves any older file whole.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        setStatus(tr("Cannot write %1: %2").arg(fileName, file.errorString()), true);
        return false;
    }
    QStringList cells;
    for (int c : std::as_const(columns))
        cells << csvField(model->headerData(c, Qt::Horizontal).toString());
    file.write(cells.join(QLatin1Char(',')).toUtf8() + "\r\n");
    for (int r = 0; r < model->rowCount(); ++r) {
        cells.clear();
        for (int c : std::as_const(columns))
            cells << csvField(model->index(r, c).data().toString());
        file.write(cells.join(QLatin1Char(',')).toUtf8() + "\r\n");
    }
    if (!file.commit()) {
        setStatus(tr("Cannot write %1: %2").arg(fileName, file.errorString()), true);
        return false;
    }
    setStatus(tr("%n row(s) written to %1.", nullptr, model->rowCount()).arg(fileName));
    return true;
}

void HistoryWindow::exportClicked()
{
    const QString name = QFileDialog::getSaveFileName(this, tr("Export CSV"), QString(),
                                                      tr("CSV files (*.csv)"));
    // A cancelled dialog returns an empty name, and then nothing is written.
    if (!name.isEmpty())
        exportCsv(name);
}
