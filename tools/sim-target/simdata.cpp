/*
 * Builds the text of a simulated scan's data file and reads the faults file that assigns
 * deliberate defects to samples. simDataFile expands the scan's blocks into energy points, draws
 * the sample's edge position, step height and oscillation parameters from a generator seeded with
 * scan.seed, marks points that fall on monochromator glitch angles, and writes one line per point
 * with angles, dwell time and the counts of I0 and the second detector beneath a header that
 * repeats the scan's settings. With the same scan and seed the table comes out the same; only the
 * date in the header changes. Edge energies are taken from the table that xrayDataBase() returns.
 */
#include "simdata.h"

#include "datafile.h"
#include "xraydb.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// Points beyond this are not written: a scan this long is a typing error.
constexpr int maxPoints = 20000;
// Counts per second of the I0 chamber.
constexpr double i0Rate = 1e7;

// The crystal angles (deg) where this monochromator glitches; the glitch
// fault adds a dense comb of them.
const double glitchAngles[] = {9.83, 11.55, 12.95, 14.41, 15.87, 17.33, 19.12, 21.71, 24.33, 27.94, 31.6, 36.2};

// The spelling each fault has in the faults file, where it is matched without regard to case.
QString faultName(SimFault f)
{
    switch (f) {
    case SimFault::Weak: return QStringLiteral("weak");
    case SimFault::Noisy: return QStringLiteral("noisy");
    case SimFault::Glitch: return QStringLiteral("glitch");
    case SimFault::Dropout: return QStringLiteral("dropout");
    case SimFault::WrongEdge: return QStringLiteral("wrong-edge");
    }
    return QString();
}

// The edge of another element inside the scan, at least 100 eV from the
// right one and nearest to it; else 120 eV above it.
double otherEdge(double e0, double lo, double hi)
{
    // Looks at elements 1 to 98, four edges each, converted from keV to eV, and keeps only edges
    // more than 60 eV inside both ends of the scan. For example, with e0 = 9000, a scan from 8800
    // to 9800 and no edge found, the result is 9120; with the scan ending at 9150 it is 8880,
    // since 9120 is not below 9090.
    double best = 0;
    for (int z = 1; z <= 98; ++z) {
        const aAtom atom = xrayDataBase().elementByNumber(z);
        for (int k = 0; k < 4; ++k) {
            const double e = atom.edgeEnergies[k] * 1000;
            if (e > lo + 60 && e < hi - 60 && std::fabs(e - e0) > 100
                    && (best == 0 || std::fabs(e - e0) < std::fabs(best - e0)))
                best = e;
        }
    }
    if (best == 0)
        best = e0 + 120 < hi - 60 ? e0 + 120 : e0 - 120;
    return best;
}

// A jump of height one at e with a width of a few eV.
double edgeShape(double e, double at)
{
    // By erf the value is 0.5 at e = at, about 0.92 at 2.5 eV above it and about 0.08 at 2.5 eV
    // below.
    return 0.5 * (1 + std::erf((e - at) / 2.5));
}

} // namespace

// Words are split on blanks or commas, '#' starts a comment, and empty lines are skipped. Files
// over 1 MiB, a sample without any fault, or an unknown fault name fail with the 1-based line
// number in error. A sample named on several lines collects the faults of all of them with
// duplicates kept, so "A weak" followed by "A noisy, weak" gives A the faults weak, noisy, weak.
std::optional<SimFaults> readSimFaults(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return std::nullopt;
    }
    if (f.size() > (1 << 20)) {
        *error = QStringLiteral("larger than 1 MiB");
        return std::nullopt;
    }
    SimFaults faults;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    static const QRegularExpression splitter(QStringLiteral("[\\s,]+"));
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines.at(n);
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        const QStringList words = line.split(splitter, Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        if (words.size() < 2) {
            *error = QStringLiteral("line %1: a sample and at least one fault expected").arg(n + 1);
            return std::nullopt;
        }
        QList<SimFault> list;
        for (qsizetype i = 1; i < words.size(); ++i) {
            bool known = false;
            for (SimFault fault : {SimFault::Weak, SimFault::Noisy, SimFault::Glitch, SimFault::Dropout,
                                   SimFault::WrongEdge}) {
                if (words.at(i).compare(faultName(fault), Qt::CaseInsensitive) == 0) {
                    list.append(fault);
                    known = true;
                }
            }
            if (!known) {
                *error = QStringLiteral("line %1: unknown fault \"%2\" (weak, noisy, glitch, dropout or wrong-edge)")
                                 .arg(n + 1).arg(words.at(i));
                return std::nullopt;
            }
        }
        faults[words.at(0)] += list;
    }
    return faults;
}

// edgeIndex 0 to 3 selects one of the four tabulated edges; an unknown element, an index outside
// that range or an edge with no energy gives 0, which simDataFile replaces with its default edge.
// A table value of 5 keV gives 5000 eV.
double simEdgeEnergy(int atomicNumber, int edgeIndex)
{
    const aAtom atom = xrayDataBase().elementByNumber(atomicNumber);
    if (atom.number <= 0 || edgeIndex < 0 || edgeIndex > 3)
        return 0;
    const double keV = atom.edgeEnergies[edgeIndex];
    return keV > 0 ? keV * 1000 : 0;
}

QByteArray simDataFile(const SimScan &scan)
{
    const aAtom atom = xrayDataBase().elementByNumber(scan.atomicNumber);
    const QString edgeName = xrayDataBase().edgeNames.value(scan.edgeIndex, QStringLiteral("K"));
    const double tableEdge = simEdgeEnergy(scan.atomicNumber, scan.edgeIndex);
    auto has = [&scan](SimFault f) { return scan.faults.contains(f); };

    // The points: every block's start and steps, and the last block's end.
    QList<double> energy, time;
    // Each block gives its point count of steps from start toward end, the end itself left out:
    // start 100, end 110, 5 points gives 100, 102, 104, 106 and 108. Only the last block's end is
    // appended, and at most maxPoints points are made overall.
    for (const SimBlock &b : scan.blocks) {
        const int n = std::min(std::max(b.points, 0), maxPoints);
        for (int j = 0; j < n && energy.size() < maxPoints; ++j) {
            energy.append(b.start + (b.end - b.start) * j / n);
            time.append(b.time);
        }
    }
    if (!scan.blocks.isEmpty() && energy.size() < maxPoints) {
        energy.append(scan.blocks.constLast().end);
        time.append(scan.blocks.constLast().time);
    }

    // The sample: from its identity and the seed, its own step, shift and EXAFS.
    std::mt19937 rng(scan.seed);
    // Every random draw below comes from rng in a fixed order, so adding or moving one draw
    // changes every later value for the same seed.
    std::uniform_real_distribution<double> uniform(0, 1);
    std::normal_distribution<double> gauss(0, 1);
    // The sample's edge is the tabulated one, or 8979 eV when the table has none, shifted by up to
    // 1.5 eV either way.
    const double e0 = (tableEdge > 0 ? tableEdge : 8979) + (uniform(rng) - 0.5) * 3;
    // With the wrong-edge fault the jump moves to another element's edge inside the scanned range,
    // while e0 keeps the sample's own edge.
    const double jumpAt = has(SimFault::WrongEdge)
            ? otherEdge(e0, energy.isEmpty() ? e0 : *std::min_element(energy.begin(), energy.end()),
                        energy.isEmpty() ? e0 : *std::max_element(energy.begin(), energy.end()))
            : e0;
    // The step lies between 0.7 and 1.5 in transmission and between 0.04 and 0.08 in fluorescence;
    // the weak fault divides it by 50, so 1.0 becomes 0.02.
    double step = scan.fluorescence ? 0.04 + 0.04 * uniform(rng) : 0.7 + 0.8 * uniform(rng);
    if (has(SimFault::Weak))
        step /= 50;
    const double background = scan.fluorescence ? 0.004 : 0.6 + 0.6 * uniform(rng);
    const double r1 = 1.9 + 0.6 * uniform(rng);
    const double r2 = r1 + 0.7 + 0.5 * uniform(rng);
    const double whiteLine = 0.15 + 0.3 * uniform(rng);
    // The noisy fault lowers the I0 rate from 1e7 to 2000 counts per second, so the relative
    // counting noise, one over the square root of the counts, grows about 70 times.
    const double rate = has(SimFault::Noisy) ? i0Rate / 5000 : i0Rate;

    // Absorption is the falling background plus the step times a post-edge curve; from 15 eV above
    // the jump two damped sine terms with distances r1 and r2 are added, and a Gaussian peak of
    // height whiteLine sits 6 eV above the jump.
    auto mu = [&](double e) {
        // Absorption of everything else falls smoothly with energy.
        double m = background * std::pow(jumpAt / e, 2.7);
        const double x = e - jumpAt;
        double post = std::pow(jumpAt / e, 2.5);
        if (x > 15) {
            const double k = std::sqrt(x / 3.81);
            const double damp = std::exp(-2 * 0.005 * k * k);
            post *= 1 + damp * (0.35 * std::sin(2 * k * r1 + 0.4) / (k * r1) + 0.2 * std::sin(2 * k * r2 + 1.1) / (k * r2));
        }
        post += whiteLine * std::exp(-std::pow((x - 6) / 4, 2));
        m += step * edgeShape(e, jumpAt) * post;
        return m;
    };

    // Which points glitch: the one nearest each glitch angle, when near enough.
    QList<double> angles;
    for (double a : glitchAngles)
        angles.append(a);
    if (has(SimFault::Glitch)) {
        for (double a = 5.0; a < 60.0; a += 0.13)
            angles.append(a);
    }
    // Each glitch angle marks at most one point: the one with the nearest angle, and only when it
    // lies within half the angle span between its two neighbours (clamped at the ends), so angles
    // outside the scan mark nothing.
    QList<int> glitchPoint(energy.size(), 0);
    QList<double> pointAngle(energy.size());
    for (qsizetype i = 0; i < energy.size(); ++i)
        pointAngle[i] = evToAngle(energy[i], simDSpacing);
    for (double a : std::as_const(angles)) {
        qsizetype best = -1;
        for (qsizetype i = 0; i < energy.size(); ++i) {
            // Points whose angle is not above 0 are never chosen.
            if (pointAngle[i] > 0 && (best < 0 || std::fabs(pointAngle[i] - a) < std::fabs(pointAngle[best] - a)))
                best = i;
        }
        if (best < 0)
            continue;
        const double spacing = energy.size() > 1
                ? std::fabs(pointAngle[std::min(best + 1, energy.size() - 1)] - pointAngle[std::max<qsizetype>(best - 1, 0)]) / 2
                : 0;
        if (std::fabs(pointAngle[best] - a) <= spacing)
            glitchPoint[best] = 1;
    }
    // 3% of the step, or 8% with the glitch fault, with the step counted as at least 0.04 or 0.7,
    // so the weak fault's smaller step does not shrink the glitches.
    const double glitchSize = (has(SimFault::Glitch) ? 0.08 : 0.03) * std::max(step, scan.fluorescence ? 0.04 : 0.7);

    // The beam dump: I0 falls for a stretch of points past the middle.
    const qsizetype dropFrom = energy.size() * 6 / 10;
    // With 200 points dropFrom is 120 and dropTo 151, so points 120 to 150 keep only 3% of the
    // beam.
    const qsizetype dropTo = std::min<qsizetype>(dropFrom + 31, energy.size());

    QByteArray table;
    table.reserve(energy.size() * 64);
    char line[160];
    for (qsizetype i = 0; i < energy.size(); ++i) {
        const double e = energy[i];
        const double t = time[i] > 0 ? time[i] : 1;
        // A dwell time of 0 or less counts as 1 second; the beam falls by 2% for each 1000 eV
        // above the first point.
        double beam = rate * t * (1 - 0.02 * (e - energy.constFirst()) / 1000);
        if (has(SimFault::Dropout) && i >= dropFrom && i < dropTo)
            beam *= 0.03;
        // Counts get Gaussian noise with a width of their square root; negative results are
        // written as 0.
        const double n0 = beam + std::sqrt(beam) * gauss(rng);
        double m = mu(e) + (glitchPoint[i] ? glitchSize : 0);
        double n1;
        // Fluorescence counts rise as the beam times mu, while transmission counts fall as the
        // beam times exp(-mu); in both cases the noise width is at least 1.
        if (scan.fluorescence) {
            const double nf = beam * m;
            n1 = nf + std::sqrt(std::max(nf, 1.0)) * gauss(rng);
        } else {
            const double mean = beam * std::exp(-m);
            n1 = mean + std::sqrt(std::max(mean, 1.0)) * gauss(rng);
        }
        const double calc = pointAngle[i];
        // The observed angle differs from the calculated one by at most 1e-5 degree either way.
        const double observed = calc + 2e-5 * (uniform(rng) - 0.5);
        std::snprintf(line, sizeof line, "%11.6f %11.6f %9.2f %12.0f %12.0f\n", calc, observed, t,
                      std::max(n0, 0.0), std::max(n1, 0.0));
        table += line;
    }

    // The local time, written twice as the start and end of the scan.
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd hh:mm"));
    QByteArray out;
    out += "  9809     Simulated measurement program\n";
    out += QStringLiteral("%1   %2 - %2\n").arg(scan.fileName, now).toUtf8();
    QString comment = scan.comment;
    // Line breaks become spaces so the comment stays on its single header line and every later
    // line keeps its place.
    comment.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    out += comment.toUtf8() + '\n';
    out += "Ring:  2.500 GeV  400.0 mA - 399.8 mA\n";
    std::snprintf(line, sizeof line, "Mono: Si(111)   D= %.5f A   Initial angle= %.5f deg\n", simDSpacing,
                  pointAngle.isEmpty() ? 0.0 : pointAngle.constFirst());
    out += line;
    out += QStringLiteral("Element: %1  Edge: %2  Mode: %3 (%4)  Scan: %5  Holder: %6\n")
                   .arg(atom.number > 0 ? atom.symbol : QStringLiteral("?"), edgeName,
                        scan.fluorescence ? QStringLiteral("Fluorescence") : QStringLiteral("Transmission"))
                   .arg(scan.modeCode)
                   .arg(scan.quick ? QStringLiteral("Quick") : QStringLiteral("Step"), scan.holder)
                   .toUtf8();
    out += "Block   Init-Eng  Final-Eng  Step/eV   Time/s    Num\n";
    for (qsizetype b = 0; b < scan.blocks.size(); ++b) {
        const SimBlock &blk = scan.blocks.at(b);
        // The step per block is (end - start) / points, so 100 to 110 in 5 points is written as
        // 2.000; a block with no points shows 0.
        std::snprintf(line, sizeof line, "%5d %10.2f %10.2f %8.3f %8.2f %6d\n", int(b + 1), blk.start, blk.end,
                      blk.points > 0 ? (blk.end - blk.start) / blk.points : 0.0, blk.time, blk.points);
        out += line;
    }
    // The last column is named If in fluorescence and I1 in transmission, matching how n1 was
    // computed.
    out += scan.fluorescence ? "    Angle(c)    Angle(o)    Time/s           I0           If\n"
                             : "    Angle(c)    Angle(o)    Time/s           I0           I1\n";
    out += table;
    return out;
}
