#pragma once

#include "datafile.h"
#include "settings.h"

#include <QList>
#include <QString>
#include <QStringList>

// One beamline the web view follows: its STARS server, Pravix's node on it,
// the node and key the web view logs in with, its run record and its data
// folder. One configuration file is one beamline.
struct BeamlineConfig {
    QString name;
    QString starsHost;
    quint16 starsPort = 0;
    QString pravixNode;
    QString webNode;
    QStringList webKeys;        // the lines of WEB_KEY's file
    double heartbeatS = 60;
    QString historyDb;          // as HISTORY_DB: empty is the default file
    QString dataDir;            // absolute; empty: no spectra
    DataColumns columns;
    QualityThresholds thresholds;
    QString problem;            // why the beamline cannot be followed; empty: fine

    // The beamline of a configuration's settings; keyFileBase resolves a
    // relative WEB_KEY (the configuration file's folder).
    static BeamlineConfig fromSettings(const QString &name, const Settings &s);
};

// The beamlines of the serving configuration: its own one (named after
// NAME_ON_STARS, or BEAMLINE as the first word of no WEB_BEAMLINE line) and
// one per WEB_BEAMLINE line. Problems (unreadable files, doubled names) go to
// errors.
QList<BeamlineConfig> readBeamlines(const Settings &own, QStringList *errors);

// The lines of a key file as the STARS client reads them; empty when the
// file cannot be read.
QStringList readKeyFile(const QString &path);

// A STARS node name: printable ASCII without blanks, '.', '>' or slashes.
bool isStarsNodeName(const QString &name);
