#pragma once

#include "quality.h"
#include "schedulestore.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class EntryList;
class RunSession;
class SpectrumWindow;

// The data checks of the run on screen: each checked entry's mark in the
// schedule list, and the Spectrum window, which either follows the run (each
// new check replaces the one shown) or shows one entry the operator chose.
// Only the newest check is kept whole; an older entry's file is read again.
class DataCheckView : public QObject
{
    Q_OBJECT
public:
    using Id = ScheduleStore::Id;

    DataCheckView(RunSession *session, EntryList *list, QObject *parent = nullptr);
    ~DataCheckView() override;

    // Made on first use.
    SpectrumWindow *spectrumWindow();
    bool followsRun() const { return following; }

    // A mark's tooltip: the verdict, its reasons, the figures and the file.
    static QString markToolTip(const QualityResult &result);

public slots:
    // The Spectrum button: the selected entry (the one whose row holds the
    // focus) when it has been checked, else the last one checked, and then
    // the window follows the run.
    void showSpectrum();
    // The spectrum of the entry whose mark was clicked.
    void showEntry(Id id);
    // A data file named in the history, read again and checked as the
    // entry's fields say; a bare name is looked for in DATA_DIR.
    void showStoredFile(const QString &path, const QStringList &fieldList);

private:
    void noticedCheck(int position, Id id, const QualityResult &result);
    void show(const QualityResult &result, const QString &title, bool follow);
    Id selectedId() const;

    RunSession *session;
    EntryList *list;
    std::unique_ptr<SpectrumWindow> window;
    struct Checked {
        QString path;
        QString title;
    };
    // Every entry checked in this session, by id.
    QHash<Id, Checked> checked;
    Id lastId = 0;
    QualityResult last;
    QString lastTitle;
    bool following = false;
};
