#pragma once

#include "ui_historywindow.h"

#include "recordprobe.h"
#include "recordtarget.h"

#include <QList>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class HistoryModel;
class QTableView;

// The History window: runs of the record, newest first, with filters; the
// entries of a selected run; the stages, prompts and wire transcript of a
// selected entry. Reads through a read-only connection of its own and
// fetches rows as they are scrolled to, so years of runs open at once.
class HistoryWindow : public QWidget
{
    Q_OBJECT
public:
    explicit HistoryWindow(QWidget *parent = nullptr);
    ~HistoryWindow() override;

    // Opens the record read-only and shows its runs; false when it cannot
    // be read (the reason shows in the status line and in lastError()).
    bool openRecord(const RecordTarget &target);
    // The same, once a connection of a thread of its own has found the
    // record answering: a database that never answers holds nothing up
    // here. The status line says what happens meanwhile.
    void openRecordWhenReachable(const RecordTarget &target);
    QString lastError() const { return error; }

    // The field lists of the selected entries, in the order of the run.
    QList<QStringList> selectedFieldLists() const;
    // The field lists of the selected run's failed entries.
    QList<QStringList> failedFieldLists() const;
    // Writes the table last clicked (runs by default), every row of it as
    // filtered, with the texts shown. A name without a suffix gets ".csv".
    bool exportCsv(const QString &fileName);

    // What the schedule holds now: its entries' data file names, so that
    // entries loaded from here can be checked against them.
    using ScheduleDataFiles = std::function<QStringList()>;
    void setScheduleDataFiles(ScheduleDataFiles provider) { scheduleDataFiles = std::move(provider); }
    // Asked when loaded entries carry data file names the schedule already
    // has: true numbers them (Cu-0001.dat -> Cu-0001-2.dat), false keeps
    // them. Without a hook the window asks the operator.
    using NumberingQuestion = std::function<bool(const QStringList &clashes)>;
    void setNumberingQuestion(NumberingQuestion question) { askNumbering = std::move(question); }
    // Appends entries through loadAsSchedule(): with numbered data file
    // names when the question says so; the status line and appended() say
    // what was appended.
    void appendToSchedule(const QList<QStringList> &fieldLists);

    // The stored data file of the selected entry: the checked file's path
    // when there is one, else its data file name.
    QString selectedDataFile() const;

    // For tests and the benchmark.
    HistoryModel *runsModel() const { return runs; }
    HistoryModel *entriesModel() const { return entries; }
    HistoryModel *stagesModel() const { return stages; }
    HistoryModel *promptsModel() const { return prompts; }
    HistoryModel *transcriptModel() const { return transcript; }
    Ui::HistoryWindow &form() { return ui; }

signals:
    void loadAsSchedule(const QList<QStringList> &fieldLists);
    // What was appended to the schedule, in one line for the message line.
    void appended(const QString &text);
    // Open the spectrum of the file an entry's data were stored in.
    void spectrumRequested(const QString &path, const QStringList &fieldList);

public slots:
    // Reads the runs again with the filters as they are set.
    void applyFilters();
    void refresh();

private slots:
    void runSelected();
    void entrySelected();
    void exportClicked();
    void loadClicked();
    void loadFailedClicked();
    void spectrumClicked();

private:
    void setupModel(HistoryModel *model, QTableView *view, const QStringList &headers);
    bool showQuery(HistoryModel *model, const QString &sql, const QVariantList &values);
    void showDetails(qint64 runId, qint64 entryId);
    qint64 selectedRun() const;
    void setStatus(const QString &text, bool isError = false);

    bool connectRecord();

    Ui::HistoryWindow ui;
    RecordProbe probe;
    std::optional<RecordTarget> probing;
    QString probed;
    std::optional<RecordTarget> target;
    QString connectionName;
    QString error;
    HistoryModel *runs;
    HistoryModel *entries;
    HistoryModel *stages;
    HistoryModel *prompts;
    HistoryModel *transcript;
    QTableView *activeView;
    QTimer filterDelay;
    int schemaVersion = 0;
    ScheduleDataFiles scheduleDataFiles;
    NumberingQuestion askNumbering;
};
