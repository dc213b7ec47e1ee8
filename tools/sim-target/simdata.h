#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The faults a sample's spectrum can be given.
enum class SimFault { Weak, Noisy, Glitch, Dropout, WrongEdge };

// Faults by sample: the key is a sample-holder position or a data file name.
using SimFaults = QMap<QString, QList<SimFault>>;

// Reads a faults file: "KEY FAULT [FAULT...]" per line, faults weak, noisy,
// glitch, dropout, wrong-edge (commas allowed), "#" starts a comment.
std::optional<SimFaults> readSimFaults(const QString &path, QString *error);

// One scan block as the measurement program was told it, in eV.
struct SimBlock {
    double start = 0;
    double end = 0;
    int points = 0;
    double time = 1;   // seconds per point
};

// Everything the simulated instrument knows about the scan it writes.
struct SimScan {
    QString fileName;          // as it goes on disk, without a folder
    QString comment;
    QString holder;            // the sample-holder position, the sample's identity here
    int atomicNumber = 29;
    int edgeIndex = 0;
    int modeCode = 0;
    bool fluorescence = false;
    bool quick = false;
    QList<SimBlock> blocks;
    QList<SimFault> faults;
    quint32 seed = 1;
};

// The lattice spacing of the simulated monochromator's Si(111) crystal, Angstrom.
constexpr double simDSpacing = 3.13551;

// The whole 9809 data file of a scan: the same sample and seed give the same spectrum.
QByteArray simDataFile(const SimScan &scan);

// The table's edge energy in eV, 0 when unknown.
double simEdgeEnergy(int atomicNumber, int edgeIndex);
