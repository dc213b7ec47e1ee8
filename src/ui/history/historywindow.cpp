#include "historywindow.h"

#include "historymodel.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

QAtomicInteger<quint32> windowCounter;

enum RunColumn { RunId, RunStarted, RunEnded, RunOutcome, RunEntries, RunSchedule, RunHost, RunUser, RunResumedFrom };
enum EntryColumn {
    EntryId, EntryNo, EntryHolder, EntrySample, EntryElement, EntryDataFile, EntryStarted, EntryEnded,
    EntryDuration, EntryOutcome, EntryErrors, EntryFieldList
};

// A LIKE pattern that finds text anywhere, its own % and _ taken literally.
QString containsPattern(const QString &text)
{
    QString p = text;
    p.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    p.replace(QLatin1Char('%'), QLatin1String("\\%"));
    p.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + p + QLatin1Char('%');
}

// Element symbols are stored as the entry writes them: "Cu", "Fe".
QString elementSymbol(const QString &text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? t : t.left(1).toUpper() + t.mid(1).toLower();
}

QString csvField(const QString &text)
{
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
    activeView = ui.RunsView;

    ui.OutcomeFilter->addItem(tr("any"), QString());
    ui.OutcomeFilter->addItem(tr("finished"), QStringLiteral("finished"));
    ui.OutcomeFilter->addItem(tr("stopped"), QStringLiteral("stopped"));
    ui.OutcomeFilter->addItem(tr("error"), QStringLiteral("error"));
    ui.OutcomeFilter->addItem(tr("not ended"), QStringLiteral("-"));
    const QDate today = QDate::currentDate();
    ui.FromDate->setDate(today.addMonths(-1));
    ui.ToDate->setDate(today);

    runs->setColumnKind(RunStarted, HistoryModel::Time);
    runs->setColumnKind(RunEnded, HistoryModel::Time);
    runs->setColumnKind(RunOutcome, HistoryModel::Outcome);
    entries->setColumnKind(EntryStarted, HistoryModel::Time);
    entries->setColumnKind(EntryEnded, HistoryModel::Time);
    entries->setColumnKind(EntryDuration, HistoryModel::Duration);
    entries->setColumnKind(EntryOutcome, HistoryModel::Outcome);
    stages->setColumnKind(1, HistoryModel::StageName);
    stages->setColumnKind(2, HistoryModel::TimeMs);
    stages->setColumnKind(3, HistoryModel::TimeMs);
    stages->setColumnKind(4, HistoryModel::Duration);
    prompts->setColumnKind(1, HistoryModel::Time);
    prompts->setColumnKind(2, HistoryModel::Time);
    prompts->setColumnKind(3, HistoryModel::Duration);
    transcript->setColumnKind(0, HistoryModel::TimeMs);
    transcript->setColumnKind(1, HistoryModel::Direction);

    setupModel(runs, ui.RunsView,
               {tr("Run"), tr("Started"), tr("Ended"), tr("Outcome"), tr("Entries"), tr("Schedule"), tr("Host"),
                tr("User"), tr("Resumes run")});
    setupModel(entries, ui.EntriesView,
               {QString(), tr("No."), tr("Holder"), tr("Sample"), tr("Element"), tr("Data file"), tr("Started"),
                tr("Ended"), tr("Duration"), tr("Outcome"), tr("Errors"), QString()});
    setupModel(stages, ui.StagesView, {tr("Stage"), tr("Name"), tr("Started"), tr("Ended"), tr("Duration")});
    setupModel(prompts, ui.PromptsView, {tr("Prompt"), tr("Raised"), tr("Acknowledged"), tr("Waited")});
    setupModel(transcript, ui.TranscriptView, {tr("Time"), tr("Direction"), tr("Line")});
    ui.RunsView->setSelectionMode(QAbstractItemView::SingleSelection);
    ui.EntriesView->setSelectionMode(QAbstractItemView::ExtendedSelection);

    filterDelay.setSingleShot(true);
    filterDelay.setInterval(300);
    connect(&filterDelay, &QTimer::timeout, this, &HistoryWindow::applyFilters);
    connect(ui.SampleFilter, &QLineEdit::textEdited, &filterDelay, qOverload<>(&QTimer::start));
    connect(ui.ElementFilter, &QLineEdit::textEdited, &filterDelay, qOverload<>(&QTimer::start));
    connect(ui.SampleFilter, &QLineEdit::returnPressed, this, &HistoryWindow::applyFilters);
    connect(ui.ElementFilter, &QLineEdit::returnPressed, this, &HistoryWindow::applyFilters);
    connect(ui.OutcomeFilter, &QComboBox::currentIndexChanged, this, &HistoryWindow::applyFilters);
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
    for (QTableView *v : {ui.RunsView, ui.EntriesView, ui.StagesView, ui.PromptsView, ui.TranscriptView})
        connect(v, &QAbstractItemView::pressed, this, [this, v] { activeView = v; });
}

HistoryWindow::~HistoryWindow()
{
    // The models hold queries on the connection; they go first.
    for (HistoryModel *m : {runs, entries, stages, prompts, transcript})
        m->clear();
    if (!connectionName.isEmpty()) {
        QSqlDatabase::database(connectionName, false).close();
        QSqlDatabase::removeDatabase(connectionName);
    }
}

void HistoryWindow::setupModel(HistoryModel *model, QTableView *view, const QStringList &headers)
{
    view->setModel(model);
    view->setProperty("headers", headers);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
}

bool HistoryWindow::openRecord(const RecordTarget &record)
{
    target = record;
    if (!connectRecord())
        return false;
    applyFilters();
    return error.isEmpty();
}

bool HistoryWindow::connectRecord()
{
    for (HistoryModel *m : {runs, entries, stages, prompts, transcript})
        m->clear();
    if (!connectionName.isEmpty()) {
        QSqlDatabase::database(connectionName, false).close();
        QSqlDatabase::removeDatabase(connectionName);
    }
    connectionName = QStringLiteral("pravix.history.%1").arg(++windowCounter);
    QString why;
    const QSqlDatabase db = target->connect(connectionName, true, &why);
    if (!db.isValid()) {
        connectionName.clear();
        error = tr("Cannot read the run record %1: %2").arg(target->describe(), why);
        setStatus(error, true);
        return false;
    }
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
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        error = q.lastError().text();
        setStatus(tr("Cannot read the run record: %1").arg(error), true);
        model->clear();
        return false;
    }
    model->setQuery(std::move(q));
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
    filterDelay.stop();
    QString sql = QStringLiteral("SELECT r.id, r.started_at, r.ended_at, r.outcome, r.entry_count, r.schedule_file,"
                                 " r.host, r.user_name, r.resumed_from FROM runs r WHERE 1 = 1");
    QVariantList values;
    if (ui.UseFromDate->isChecked()) {
        sql += QLatin1String(" AND r.started_at >= ?");
        values << QDateTime(ui.FromDate->date(), QTime(0, 0)).toMSecsSinceEpoch();
    }
    if (ui.UseToDate->isChecked()) {
        sql += QLatin1String(" AND r.started_at < ?");
        values << QDateTime(ui.ToDate->date().addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
    }
    const QString outcome = ui.OutcomeFilter->currentData().toString();
    if (outcome == QLatin1String("-")) {
        sql += QLatin1String(" AND r.outcome IS NULL");
    } else if (!outcome.isEmpty()) {
        sql += QLatin1String(" AND r.outcome = ?");
        values << outcome;
    }
    // Element and sample must meet in one entry. SQLite's LIKE ignores case,
    // PostgreSQL's ILIKE does the same there.
    const QString element = elementSymbol(ui.ElementFilter->text());
    const QString sample = ui.SampleFilter->text().trimmed();
    const QString like = QSqlDatabase::database(connectionName, false).driverName() == QLatin1String("QPSQL")
        ? QStringLiteral("ILIKE")
        : QStringLiteral("LIKE");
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
    sql += QLatin1String(" ORDER BY r.started_at DESC, r.id DESC");

    entries->clear();
    stages->clear();
    prompts->clear();
    transcript->clear();
    ui.LoadAsSchedule->setEnabled(false);
    if (!showQuery(runs, sql, values))
        return;
    setStatus(runs->canFetchMore() ? tr("Runs, newest first; more are read as you scroll.")
                                   : tr("%n run(s).", nullptr, runs->rowCount()));
}

void HistoryWindow::refresh()
{
    // A record that could not be read at opening (none written yet, a
    // server away) is tried again.
    if (connectionName.isEmpty() && target && !connectRecord())
        return;
    applyFilters();
}

qint64 HistoryWindow::selectedRun() const
{
    const QModelIndexList rows = ui.RunsView->selectionModel()->selectedRows(RunId);
    return rows.isEmpty() ? 0 : rows.first().data(Qt::EditRole).toLongLong();
}

void HistoryWindow::runSelected()
{
    const qint64 run = selectedRun();
    stages->clear();
    prompts->clear();
    transcript->clear();
    ui.LoadAsSchedule->setEnabled(false);
    if (run <= 0) {
        entries->clear();
        return;
    }
    if (!showQuery(entries,
                   QStringLiteral("SELECT id, position + 1, holder, sample, element, data_file, started_at, ended_at,"
                                  " ended_at - started_at, outcome, error_text, field_list"
                                  " FROM entries WHERE run_id = ? ORDER BY id"),
                   {run}))
        return;
    ui.EntriesView->setColumnHidden(EntryId, true);
    ui.EntriesView->setColumnHidden(EntryFieldList, true);
    // With no entry chosen the run's own prompts and transcript show.
    showDetails(run, 0);
}

void HistoryWindow::entrySelected()
{
    const QModelIndexList rows = ui.EntriesView->selectionModel()->selectedRows(EntryId);
    ui.LoadAsSchedule->setEnabled(!rows.isEmpty());
    const QModelIndex current = ui.EntriesView->selectionModel()->currentIndex();
    const qint64 entry = current.isValid() && ui.EntriesView->selectionModel()->isRowSelected(current.row())
        ? entries->index(current.row(), EntryId).data(Qt::EditRole).toLongLong()
        : (rows.isEmpty() ? 0 : rows.first().data(Qt::EditRole).toLongLong());
    showDetails(selectedRun(), entry);
}

void HistoryWindow::showDetails(qint64 runId, qint64 entryId)
{
    if (runId <= 0 && entryId <= 0)
        return;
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
    std::sort(rows.begin(), rows.end());
    QList<QStringList> lists;
    for (int row : std::as_const(rows)) {
        const QByteArray json = entries->index(row, EntryFieldList).data(Qt::EditRole).toString().toUtf8();
        QStringList fields;
        for (const QJsonValue &v : QJsonDocument::fromJson(json).array())
            fields << v.toString();
        lists << fields;
    }
    return lists;
}

void HistoryWindow::loadClicked()
{
    const QList<QStringList> lists = selectedFieldLists();
    if (!lists.isEmpty())
        emit loadAsSchedule(lists);
}

bool HistoryWindow::exportCsv(const QString &fileName)
{
    QAbstractItemModel *model = activeView->model();
    while (model->canFetchMore(QModelIndex()))
        model->fetchMore(QModelIndex());
    QList<int> columns;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (!activeView->isColumnHidden(c))
            columns << c;
    }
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
    if (!name.isEmpty())
        exportCsv(name);
}
