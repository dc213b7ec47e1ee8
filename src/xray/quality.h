#pragma once

#include "datafile.h"
#include "settings.h"   // QualityThresholds

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <limits>

// How a spectrum was measured: μ is ln(I0/I1) in transmission, If/I0 in fluorescence.
enum class MeasureMode { Transmission, Fluorescence };

// What the check makes of one data file. Missing and Unreadable are about
// the file, never about the data in it.
enum class QualityVerdict { Good, Poor, Bad, Missing, Unreadable };

// "good", "poor", "bad", "missing", "unreadable".
QString verdictName(QualityVerdict v);
// "trans" or "fluo".
QString modeName(MeasureMode m);

// The figures of one checked spectrum, its verdict with the reasons in
// words, and the curves to draw it.
struct QualityResult {
    QualityVerdict verdict = QualityVerdict::Missing;
    QStringList reasons;             // every reason for a verdict other than good, in words
    QString path;                    // the data file checked

    QString element;                 // "Cu"
    QString edge;                    // "K"
    MeasureMode mode = MeasureMode::Transmission;
    double dSpacing = 0;             // Angstrom, the one used for the energies
    double edgeEnergy = 0;           // eV, the table's edge; 0 when unknown

    double e0 = std::numeric_limits<double>::quiet_NaN();      // eV
    double e0Shift = std::numeric_limits<double>::quiet_NaN(); // E0 minus the table's edge, eV
    double step = std::numeric_limits<double>::quiet_NaN();    // post(E0) - pre(E0)
    double noise = std::numeric_limits<double>::quiet_NaN();   // RMS of the second difference over the step
    double strongestEdge = std::numeric_limits<double>::quiet_NaN(); // eV: the steepest rise of the whole scan
    int points = 0;
    int dropouts = 0;
    int glitches = 0;
    QList<int> dropoutPoints;        // indexes into the arrays below
    QList<int> glitchPoints;

    // Sorted by energy; preLine, postCurve and normalized have one value per point.
    QList<double> energy;            // eV
    QList<double> mu;
    QList<double> preLine;           // the pre-edge line over the whole scan
    QList<double> postCurve;         // the post-edge quadratic over the whole scan
    QList<double> normalized;        // (μ - pre) / step
    double preFrom = 0, preTo = 0;   // the ranges fitted, eV
    double postFrom = 0, postTo = 0;

    bool fileProblem() const
    {
        return verdict == QualityVerdict::Missing || verdict == QualityVerdict::Unreadable;
    }
};

// What the check needs to know besides the file.
struct QualitySpec {
    QString element;                 // symbol or atomic number; empty: the file's header
    QString edge;                    // K, L1, L2, L3; empty: the file's header, else the proper edge
    MeasureMode mode = MeasureMode::Transmission;
    double dSpacing = 0;             // the entry's crystal, used when the file has no "D="
    QualityThresholds thresholds;
};

// Edge energy in eV of an element's edge from the loaded X-ray table; 0 when unknown.
double tableEdgeEnergy(const QString &element, const QString &edge);

// Analyses a read file. The X-ray table must be loaded for the edge energy.
QualityResult analyseSpectrum(const DataFile &file, const QualitySpec &want);
// The same from the energies (eV) and the two channels; time may be empty.
// edgeEnergy is the table's edge in eV (0: unknown, E0 is then the steepest
// rise of the scan); edgeLabel ("Cu K") names it in the reasons.
QualityResult analyseSpectrum(const QList<double> &energy, const QList<double> &i0, const QList<double> &i1,
                              const QList<double> &time,
                              double edgeEnergy, MeasureMode mode, const QualityThresholds &thresholds,
                              const QString &edgeLabel = QString());

// Reads and analyses the file at path; with a folder, only a file inside it
// (links resolved) is read.
QualityResult checkDataFile(const QString &path, const QualitySpec &want,
                            const DataColumns &columns = DataColumns(), const QString &folder = QString());

Q_DECLARE_METATYPE(QualityResult)
