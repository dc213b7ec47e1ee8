#pragma once

// Spectra with a known truth for the quality tests and the benchmark: an
// edge of known energy and step, a sloping pre-edge, a declining post-edge,
// EXAFS-like wiggles, counting noise, and the faults placed where asked.

#include "datafile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cmath>
#include <random>

namespace synth {

struct Shape {
    double e0 = 8979;            // where the jump is, eV
    double from = -200;          // scan range relative to e0Scan, eV
    double to = 800;
    double e0Scan = 8979;        // the scan's reference (the edge the entry names)
    double step = 1.0;           // the jump of μ
    double preLevel = 1.0;       // μ at E0 before the jump
    double preSlope = -2e-4;     // per eV
    double postDecline = 0.15;   // relative fall of the jump per 1000 eV
    double exafs = 0.08;         // wiggle amplitude, relative to the step
    double i0Rate = 1e6;         // I0 counts per second
    double time = 1.0;           // seconds per point
    bool fluo = false;           // If/I0 = μ (scaled by fluoScale) instead of I1 = I0 exp(-μ)
    double fluoScale = 1.0;
    unsigned seed = 1;
    QList<double> glitchAt;      // energies (eV) of single-point glitches
    double glitchSize = 0.05;    // added to μ there
    double dropFrom = 0;         // I0 falls to 5 % over this energy range
    double dropTo = 0;
    int totalPoints = 0;         // when set, evenly spaced points instead of the three regions
};

struct Spectrum {
    QList<double> energy, i0, i1, time;
    QList<int> glitchIndexes;
    QList<int> dropIndexes;
};

inline double trueMu(const Shape &s, double e)
{
    const double x = e - s.e0;
    const double edge = 0.5 * (1 + std::erf(x / 2.5));
    double post = 1 - s.postDecline * x / 1000;
    if (x > 20) {
        const double k = std::sqrt((x) / 3.81);
        post += s.exafs * std::sin(2 * k * 2.2) * std::exp(-0.01 * k * k) / k;
    }
    return s.preLevel + s.preSlope * x + s.step * edge * post;
}

inline Spectrum make(const Shape &s)
{
    Spectrum out;
    QList<double> energies;
    if (s.totalPoints > 1) {
        for (int i = 0; i < s.totalPoints; ++i)
            energies.append(s.e0Scan + s.from + (s.to - s.from) * i / (s.totalPoints - 1));
    } else {
        // Coarse before the edge, fine across it, coarse after it.
        for (double x = s.from; x < -30; x += 5)
            energies.append(s.e0Scan + x);
        for (double x = -30; x < 50; x += 0.5)
            energies.append(s.e0Scan + x);
        for (double x = 50; x <= s.to; x += 3)
            energies.append(s.e0Scan + x);
    }
    std::mt19937 rng(s.seed);
    std::normal_distribution<double> gauss(0, 1);
    // Each glitch lands on the point nearest its energy.
    QList<int> glitchPoints;
    for (double g : s.glitchAt) {
        int best = 0;
        for (int i = 0; i < energies.size(); ++i) {
            if (std::fabs(energies[i] - g) < std::fabs(energies[best] - g))
                best = i;
        }
        glitchPoints.append(best);
    }
    for (int i = 0; i < energies.size(); ++i) {
        const double e = energies[i];
        double mu = trueMu(s, e);
        if (glitchPoints.contains(i)) {
            mu += s.glitchSize;
            out.glitchIndexes.append(i);
        }
        double rate = s.i0Rate;
        if (e >= s.dropFrom && e <= s.dropTo && s.dropTo > s.dropFrom) {
            rate *= 0.05;
            out.dropIndexes.append(i);
        }
        const double n0 = rate * s.time;
        const double i0 = n0 + std::sqrt(n0) * gauss(rng);
        double i1;
        if (s.fluo) {
            const double nf = n0 * mu * s.fluoScale;
            i1 = nf + std::sqrt(std::max(nf, 1.0)) * gauss(rng);
        } else {
            const double n1 = n0 * std::exp(-mu);
            i1 = n1 + std::sqrt(n1) * gauss(rng);
        }
        out.energy.append(e);
        out.i0.append(i0);
        out.i1.append(i1);
        out.time.append(s.time);
    }
    return out;
}

// The spectrum as a 9809 data file for crystal spacing d.
inline QByteArray toFile(const Spectrum &sp, double d, const QString &element = QString(),
                         const QString &edge = QString())
{
    QByteArray out = "  9809     synthetic test spectrum\n";
    out += "test.dat   2026.01.01 00:00 - 2026.01.01 00:10\n";
    out += "Mono: Si(111)   D= " + QByteArray::number(d, 'f', 5) + " A\n";
    if (!element.isEmpty())
        out += "Element: " + element.toLatin1() + "  Edge: " + edge.toLatin1() + "  Mode: Transmission\n";
    out += "Block   Init-Eng  Final-Eng  Step/eV  Time/s  Num\n";
    out += "    1  8779.00  8949.00  5.00  1.00  34\n";
    out += "    2  8949.00  9029.00  0.50  1.00  160\n";
    out += "    3  9029.00  9779.00  3.00  1.00  250\n";
    out += "    Angle(c)   Angle(o)    Time/s    I0    I1\n";
    for (qsizetype i = sp.energy.size() - 1; i >= 0; --i) {
        // A monochromator scans from high angles (low energies) down.
        const qsizetype k = sp.energy.size() - 1 - i;
        const double a = evToAngle(sp.energy[k], d);
        out += QByteArray::number(a, 'f', 6) + "  " + QByteArray::number(a + 1e-6, 'f', 6) + "  "
                + QByteArray::number(sp.time[k], 'f', 2) + "  " + QByteArray::number(sp.i0[k], 'f', 0) + "  "
                + QByteArray::number(sp.i1[k], 'f', 0) + '\n';
    }
    return out;
}

} // namespace synth
