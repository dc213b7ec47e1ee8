/*
 * Links the run's data checks to the schedule list and the spectrum window. Each check from the
 * session sets its entry's mark and is remembered by id, with its file and title; only the newest
 * result is kept whole. Showing an older entry asks the session to read its file again, and the
 * answer comes back through spectrumRead, which shows it without following the run. showSpectrum
 * and a clicked mark choose between the newest result and such a reread.
 */
#include "datacheckview.h"

#include "entrylist.h"
#include "muplotwindow.h"
#include "runsession.h"
#include "scheduleedit.h"
#include "units.h"
#include "verdicttext.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cmath>

DataCheckView::DataCheckView(RunSession *session, EntryList *list, QObject *parent)
    : QObject(parent)
    , session(session)
    , list(list)
{
    connect(session, &RunSession::dataChecked, this, &DataCheckView::noticedCheck);
    connect(session, &RunSession::spectrumRead, this,
            [this](const QString &title, const QualityResult &result) { show(result, title, false); });
    // An entry measured (again) loses the mark of its earlier scan.
    connect(session, &RunSession::executing, this,
            [this](int position) { this->list->setDataMark(this->session->runEntryId(position), QString(), QString()); });
    connect(list, &EntryList::dataMarkClicked, this, &DataCheckView::showEntry);
}

DataCheckView::~DataCheckView() = default;

SpectrumWindow *DataCheckView::spectrumWindow()
{
    if (!window)
        window = std::make_unique<SpectrumWindow>();
    return window.get();
}

QString DataCheckView::markToolTip(const QualityResult &result)
{
    QStringList lines;
    lines << tr("Data: %1").arg(verdictText(result.verdict));
    lines << reasonTexts(result.reasons);
    // Without a finite E0 the whole figures line is left out, step and noise included.
    if (std::isfinite(result.e0))
        lines << tr("E0 %1 eV, edge step %2, noise %3, %4 dropouts, %5 glitches")
                         .arg(fmtG(result.e0), fmtG(result.step), fmtG(result.noise))
                         .arg(result.dropouts)
                         .arg(result.glitches);
    if (!result.path.isEmpty())
        lines << QDir::toNativeSeparators(result.path);
    lines << tr("Click for the spectrum.");
    return lines.join(QLatin1Char('\n'));
}

void DataCheckView::noticedCheck(int position, Id id, const QualityResult &result)
{
    // Example: position 2 with a path ending in s3.dat gives "3: s3.dat"; with no path it gives
    // "3".
    const QString title = result.path.isEmpty()
            ? QString::number(position + 1)
            : QStringLiteral("%1: %2").arg(position + 1).arg(QFileInfo(result.path).fileName());
    list->setDataMark(id, verdictName(result.verdict), markToolTip(result));
    checked.insert(id, {result.path, title});
    lastId = id;
    last = result;
    lastTitle = title;
    // A hidden or non-following window is left alone; the newest result stays in `last` for the
    // next showSpectrum.
    if (following && window && window->isVisible())
        window->showResult(last, lastTitle);
}

DataCheckView::Id DataCheckView::selectedId() const
{
    const QWidget *focus = QApplication::focusWidget();
    // Id 0 stands for no selection, the same as lastId's starting value.
    if (!focus)
        return 0;
    for (qsizetype i = 0; i < list->size(); ++i) {
        const ScheduleEdit *e = list->liveEditor(i);
        if (e && e->isAncestorOf(focus))
            return list->idAt(i);
    }
    return 0;
}

void DataCheckView::showSpectrum()
{
    const Id selected = selectedId();
    // The newest check is shown from memory; only an older checked entry is read again.
    if (selected && selected != lastId && checked.contains(selected)) {
        showEntry(selected);
        return;
    }
    show(last, lastTitle, true);
}

void DataCheckView::showEntry(Id id)
{
    // The lastId test keeps id 0 from showing an empty result before any check.
    if (id == lastId && lastId) {
        show(last, lastTitle, true);
        return;
    }
    const auto it = checked.constFind(id);
    if (it == checked.constEnd())
        return;
    ScheduleEntry e;
    session->store().get(id, e);
    // Following stops at once, so checks arriving before the read answers do not replace the
    // window.
    following = false;
    session->readSpectrum(it->path, e, it->title);
}

void DataCheckView::showStoredFile(const QString &path, const QStringList &fieldList)
{
    ScheduleEntry e;
    QStringList errors, warnings;
    e.fromFieldList(fieldList, errors, warnings);
    QString file = path;
    const QString dataDir = session->qualitySettings().dataDir;
    // A relative path keeps only its file name: "run1/a.dat" with DATA_DIR "/data" becomes
    // "/data/a.dat".
    if (QFileInfo(path).isRelative() && !dataDir.isEmpty())
        file = QDir(dataDir).filePath(QFileInfo(path).fileName());
    following = false;
    session->readSpectrum(file, e, QFileInfo(file).fileName());
}

void DataCheckView::show(const QualityResult &result, const QString &title, bool follow)
{
    following = follow;
    SpectrumWindow *w = spectrumWindow();
    w->showResult(result, title);
    w->show();
    w->raise();
}
