#include "quality.h"

#include "units.h"
#include "xraydb.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// E0 is searched this far either side of the table's edge, eV.
constexpr double edgeWindow = 50;
// Half width of the window over which the slope of μ is taken, eV.
constexpr double slopeHalfWidth = 3;
// The edge and its white line: a lone high point there is no glitch, eV from E0.
constexpr double edgeRegionBelow = 15;
constexpr double edgeRegionAbove = 30;
// A far edge counts as the spectrum's when its jump is this many times the one at the table's edge.
constexpr double farEdgeRatio = 3;
// Fewer points than this are no spectrum.
constexpr int minPoints = 10;

double median(std::vector<double> v)
{
    if (v.empty())
        return notANumber;
    const auto mid = v.begin() + v.size() / 2;
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// Three significant digits for the reasons' figures.
QString figure(double v)
{
    if (!std::isfinite(v) || v == 0)
        return fmtG(v);
    const double scale = std::pow(10.0, 2 - std::floor(std::log10(std::fabs(v))));
    return fmtG(std::round(v * scale) / scale);
}

struct Line {
    double a = notANumber; // value at x0
    double b = notANumber; // slope
    double x0 = 0;
    double at(double x) const { return a + b * (x - x0); }
};

bool fitLine(const std::vector<double> &x, const std::vector<double> &y, Line &line)
{
    const qsizetype n = qsizetype(x.size());
    if (n < 2)
        return false;
    const double mx = std::accumulate(x.begin(), x.end(), 0.0) / double(n);
    const double my = std::accumulate(y.begin(), y.end(), 0.0) / double(n);
    double sxx = 0, sxy = 0;
    for (qsizetype i = 0; i < n; ++i) {
        sxx += (x[i] - mx) * (x[i] - mx);
        sxy += (x[i] - mx) * (y[i] - my);
    }
    line.x0 = mx;
    line.a = my;
    line.b = sxx > 0 ? sxy / sxx : 0;
    return true;
}

struct Quadratic {
    double c[3] = {notANumber, notANumber, notANumber};
    double x0 = 0;
    double scale = 1;
    double at(double x) const
    {
        const double t = (x - x0) / scale;
        return c[0] + t * (c[1] + t * c[2]);
    }
};

bool fitQuadratic(const std::vector<double> &x, const std::vector<double> &y, double x0, Quadratic &q)
{
    const qsizetype n = qsizetype(x.size());
    if (n < 3)
        return false;
    q.x0 = x0;
    q.scale = std::max(1.0, std::fabs(x.back() - x0));
    double s[5] = {0, 0, 0, 0, 0};
    double r[3] = {0, 0, 0};
    for (qsizetype i = 0; i < n; ++i) {
        const double t = (x[i] - x0) / q.scale;
        double p = 1;
        for (int k = 0; k < 5; ++k) {
            s[k] += p;
            if (k < 3)
                r[k] += p * y[i];
            p *= t;
        }
    }
    double m[3][4] = {{s[0], s[1], s[2], r[0]}, {s[1], s[2], s[3], r[1]}, {s[2], s[3], s[4], r[2]}};
    for (int col = 0; col < 3; ++col) {
        int pivot = col;
        for (int row = col + 1; row < 3; ++row) {
            if (std::fabs(m[row][col]) > std::fabs(m[pivot][col]))
                pivot = row;
        }
        if (!(std::fabs(m[pivot][col]) > 1e-300))
            return false;
        for (int k = 0; k < 4; ++k)
            std::swap(m[col][k], m[pivot][k]);
        for (int row = 0; row < 3; ++row) {
            if (row == col)
                continue;
            const double f = m[row][col] / m[col][col];
            for (int k = col; k < 4; ++k)
                m[row][k] -= f * m[col][k];
        }
    }
    for (int k = 0; k < 3; ++k)
        q.c[k] = m[k][3] / m[k][k];
    return std::isfinite(q.c[0]) && std::isfinite(q.c[1]) && std::isfinite(q.c[2]);
}

// The slope of μ at each point: the least-squares slope over the points
// within slopeHalfWidth, and at least over the point's two neighbours.
std::vector<double> slopes(const std::vector<double> &e, const std::vector<double> &mu)
{
    const qsizetype n = qsizetype(e.size());
    std::vector<double> d(n, 0.0);
    qsizetype lo = 0, hi = 0;
    for (qsizetype i = 0; i < n; ++i) {
        while (lo < i && e[lo] < e[i] - slopeHalfWidth)
            ++lo;
        if (hi < i)
            hi = i;
        while (hi + 1 < n && e[hi + 1] <= e[i] + slopeHalfWidth)
            ++hi;
        const qsizetype a = std::min(lo, std::max<qsizetype>(i - 1, 0));
        const qsizetype b = std::max(hi, std::min(i + 1, n - 1));
        if (b <= a)
            continue;
        double mx = 0, my = 0;
        for (qsizetype j = a; j <= b; ++j) {
            mx += e[j];
            my += mu[j];
        }
        const double cnt = double(b - a + 1);
        mx /= cnt;
        my /= cnt;
        double sxx = 0, sxy = 0;
        for (qsizetype j = a; j <= b; ++j) {
            sxx += (e[j] - mx) * (e[j] - mx);
            sxy += (e[j] - mx) * (mu[j] - my);
        }
        d[i] = sxx > 0 ? sxy / sxx : 0;
    }
    return d;
}

// The jump of μ across energy x: the median above minus the median below,
// each over 15 to 45 eV away; NaN where either side has no point.
double jumpAt(const std::vector<double> &e, const std::vector<double> &mu, double x)
{
    std::vector<double> below, above;
    const auto first = std::lower_bound(e.begin(), e.end(), x - 45) - e.begin();
    for (qsizetype i = first; i < qsizetype(e.size()) && e[i] <= x + 45; ++i) {
        if (e[i] <= x - 15)
            below.push_back(mu[i]);
        else if (e[i] >= x + 15)
            above.push_back(mu[i]);
    }
    if (below.empty() || above.empty())
        return notANumber;
    return median(above) - median(below);
}

} // namespace

QString verdictName(QualityVerdict v)
{
    switch (v) {
    case QualityVerdict::Good:
        return QStringLiteral("good");
    case QualityVerdict::Poor:
        return QStringLiteral("poor");
    case QualityVerdict::Bad:
        return QStringLiteral("bad");
    case QualityVerdict::Missing:
        return QStringLiteral("missing");
    case QualityVerdict::Unreadable:
        return QStringLiteral("unreadable");
    }
    return QString();
}

QString modeName(MeasureMode m)
{
    return m == MeasureMode::Fluorescence ? QStringLiteral("fluo") : QStringLiteral("trans");
}

double tableEdgeEnergy(const QString &element, const QString &edge)
{
    const aAtom atom = xrayDataBase().element(element);
    if (atom.number <= 0)
        return 0;
    const qsizetype index = xrayDataBase().edgeNames.indexOf(edge);
    if (index < 0 || index >= 5)
        return 0;
    const double keV = atom.edgeEnergies[index];
    return keV > 0 ? keV * 1000 : 0;
}

QualityResult analyseSpectrum(const QList<double> &energy, const QList<double> &i0, const QList<double> &i1,
                              const QList<double> &time,
                              double edgeEnergy, MeasureMode mode, const QualityThresholds &th,
                              const QString &edgeLabel)
{
    QualityResult r;
    r.mode = mode;
    r.edgeEnergy = edgeEnergy > 0 ? edgeEnergy : 0;
    const qsizetype given = std::min(energy.size(), std::min(i0.size(), i1.size()));
    const bool timed = time.size() >= given;

    // Points with a usable energy, sorted by energy.
    std::vector<qsizetype> order;
    order.reserve(given);
    for (qsizetype i = 0; i < given; ++i) {
        if (std::isfinite(energy[i]) && energy[i] > 0 && std::isfinite(i0[i]) && std::isfinite(i1[i]))
            order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&energy](qsizetype a, qsizetype b) { return energy[a] < energy[b]; });
    const qsizetype n = qsizetype(order.size());
    r.points = int(n);
    r.energy.resize(n);
    r.mu.resize(n);
    // Plain pointers: the lists are this result's own, and the loops stay tight.
    double *const rE = r.energy.data();
    double *const rMu = r.mu.data();
    std::vector<double> rate(n);
    for (qsizetype k = 0; k < n; ++k) {
        const qsizetype i = order[k];
        rE[k] = energy[i];
        const double t = timed && time[i] > 0 ? time[i] : 1.0;
        rate[k] = i0[i] / t;
        if (mode == MeasureMode::Transmission)
            rMu[k] = i0[i] > 0 && i1[i] > 0 ? std::log(i0[i] / i1[i]) : notANumber;
        else
            rMu[k] = i0[i] > 0 ? i1[i] / i0[i] : notANumber;
    }
    if (n < minPoints) {
        r.verdict = QualityVerdict::Unreadable;
        r.reasons << QStringLiteral("only %1 points with an energy: no spectrum").arg(n);
        return r;
    }

    // I0 dropouts, by the counting rate so that longer points do not stand out.
    const double rateMedian = median(rate);
    std::vector<char> usable(n, 1);
    for (qsizetype k = 0; k < n; ++k) {
        if (!(rateMedian > 0) || !(rate[k] >= th.dropoutLevel * rateMedian)) {
            r.dropoutPoints.append(int(k));
            usable[k] = 0;
        }
        if (!std::isfinite(rMu[k]))
            usable[k] = 0;
    }
    r.dropouts = int(r.dropoutPoints.size());

    // The usable points, with their indexes into the result's arrays.
    std::vector<qsizetype> idx;
    idx.reserve(n);
    for (qsizetype k = 0; k < n; ++k) {
        if (usable[k])
            idx.push_back(k);
    }

    auto finish = [&r, &th] {
        bool bad = false, poor = false;
        auto flag = [&](bool isBad, const QString &reason) {
            (isBad ? bad : poor) = true;
            r.reasons << reason;
        };
        // The spectrum's own reasons came first; "!" marks the bad ones.
        for (QString &s : r.reasons) {
            if (s.startsWith(QLatin1Char('!'))) {
                bad = true;
                s.remove(0, 1);
            } else {
                poor = true;
            }
        }
        if (r.dropouts >= th.poorDropouts && r.dropouts > 0)
            flag(r.dropouts >= th.badDropouts, QStringLiteral("I0 fell at %1 points: beam lost?").arg(r.dropouts));
        if (r.glitches >= th.poorGlitches && r.glitches > 0)
            flag(r.glitches >= th.badGlitches, QStringLiteral("%1 glitches: monochromator?").arg(r.glitches));

        r.verdict = bad ? QualityVerdict::Bad : poor ? QualityVerdict::Poor : QualityVerdict::Good;
        return r;
    };

    if (qsizetype(idx.size()) < minPoints) {
        r.reasons << QStringLiteral("!only %1 usable points").arg(qsizetype(idx.size()));
        return finish();
    }

    // Glitches: lone points that leave both neighbours the same way, by more
    // than k times the noise of one point (from the median absolute second
    // difference, which the glitches themselves hardly move).
    const qsizetype m = qsizetype(idx.size());
    std::vector<double> ue(m), um(m);
    for (qsizetype j = 0; j < m; ++j) {
        ue[j] = rE[idx[j]];
        um[j] = rMu[idx[j]];
    }
    std::vector<double> dev(m, 0.0);
    for (qsizetype j = 1; j + 1 < m; ++j)
        dev[j] = um[j] - (um[j - 1] + um[j + 1]) / 2;
    std::vector<double> absDev;
    absDev.reserve(m);
    for (qsizetype j = 1; j + 1 < m; ++j)
        absDev.push_back(std::fabs(dev[j]));
    std::vector<double> sortedMu = um;
    std::nth_element(sortedMu.begin(), sortedMu.begin() + m * 95 / 100, sortedMu.end());
    const double mu95 = sortedMu[m * 95 / 100];
    std::nth_element(sortedMu.begin(), sortedMu.begin() + m * 5 / 100, sortedMu.end());
    const double muRange = mu95 - sortedMu[m * 5 / 100];
    // For white noise the deviation from the neighbours' mean has 1.5 times the point variance.
    const double pointNoise = std::max(1.4826 * median(absDev) / std::sqrt(1.5), 1e-6 * std::fabs(muRange));
    std::vector<char> glitch(m, 0);
    for (qsizetype j = 1; j + 1 < m; ++j) {
        const double up = um[j] - um[j - 1];
        const double down = um[j] - um[j + 1];
        const double limit = th.glitchK * pointNoise;
        if (!((up > limit && down > limit) || (up < -limit && down < -limit)))
            continue;
        // A smooth peak bends its neighbours too; a glitch stands alone.
        const double left = j >= 2 ? std::fabs(dev[j - 2]) : 0;
        const double right = j + 2 < m ? std::fabs(dev[j + 2]) : 0;
        if (std::fabs(dev[j]) > 2 * std::max(left, right))
            glitch[j] = 1;
    }

    // The clean points: usable and no glitch.
    std::vector<double> ce, cm;
    ce.reserve(m);
    cm.reserve(m);
    for (qsizetype j = 0; j < m; ++j) {
        if (!glitch[j]) {
            ce.push_back(ue[j]);
            cm.push_back(um[j]);
        }
    }
    const std::vector<double> d = slopes(ce, cm);

    // E0: the steepest rise within the window around the table's edge.
    const double lo = r.edgeEnergy > 0 ? r.edgeEnergy - edgeWindow : -1;
    const double hi = r.edgeEnergy > 0 ? r.edgeEnergy + edgeWindow : 1e300;
    qsizetype best = -1, steepest = -1;
    for (qsizetype j = 0; j < qsizetype(ce.size()); ++j) {
        if (ce[j] >= lo && ce[j] <= hi && (best < 0 || d[j] > d[best]))
            best = j;
        if (steepest < 0 || d[j] > d[steepest])
            steepest = j;
    }
    if (steepest >= 0)
        r.strongestEdge = ce[steepest];
    if (best < 0) {
        r.reasons << QStringLiteral("!scan does not reach the edge at %1 eV").arg(figure(r.edgeEnergy));
        for (qsizetype j = 1; j + 1 < m; ++j) {
            if (glitch[j])
                r.glitchPoints.append(int(idx[j]));
        }
        r.glitches = int(r.glitchPoints.size());
        return finish();
    }
    r.e0 = ce[best];
    if (r.edgeEnergy > 0)
        r.e0Shift = r.e0 - r.edgeEnergy;

    // Glitch candidates on the edge and its white line are the spectrum's own.
    for (qsizetype j = 1; j + 1 < m; ++j) {
        if (glitch[j] && !(ue[j] >= r.e0 - edgeRegionBelow && ue[j] <= r.e0 + edgeRegionAbove))
            r.glitchPoints.append(int(idx[j]));
    }
    r.glitches = int(r.glitchPoints.size());

    // Pre-edge line, from E0-150 to E0-30 eV, or what the scan has before the edge.
    auto pick = [&ce, &cm](double from, double to, std::vector<double> &x, std::vector<double> &y) {
        x.clear();
        y.clear();
        for (qsizetype j = 0; j < qsizetype(ce.size()); ++j) {
            if (ce[j] >= from && ce[j] <= to) {
                x.push_back(ce[j]);
                y.push_back(cm[j]);
            }
        }
    };
    std::vector<double> x, y;
    r.preFrom = r.e0 - 150;
    r.preTo = r.e0 - 30;
    pick(r.preFrom, r.preTo, x, y);
    if (x.size() < 3) {
        r.preFrom = ce.front();
        r.preTo = r.e0 - 10;
        pick(r.preFrom, r.preTo, x, y);
    }
    Line pre;
    if (!fitLine(x, y, pre)) {
        r.reasons << QStringLiteral("!too few points before the edge to fit the pre-edge");
        return finish();
    }

    // Post-edge quadratic, from E0+150 eV to the end; from E0+50 eV when the
    // scan ends before E0+300 eV (a XANES scan).
    const double last = ce.back();
    r.postFrom = last < r.e0 + 300 ? r.e0 + 50 : r.e0 + 150;
    r.postTo = last;
    pick(r.postFrom, r.postTo, x, y);
    if (x.size() < 3) {
        r.postFrom = r.e0 + 20;
        pick(r.postFrom, r.postTo, x, y);
    }
    Quadratic post;
    if (!fitQuadratic(x, y, r.e0, post)) {
        r.reasons << QStringLiteral("!too few points after the edge to fit the post-edge");
        return finish();
    }
    r.step = post.at(r.e0) - pre.at(r.e0);

    // Noise: RMS of the second difference over the post-edge, relative to the step.
    double sum = 0;
    int count = 0;
    for (qsizetype j = 1; j + 1 < qsizetype(ce.size()); ++j) {
        if (ce[j - 1] >= r.postFrom) {
            const double d2 = cm[j + 1] - 2 * cm[j] + cm[j - 1];
            sum += d2 * d2;
            ++count;
        }
    }
    const double rms = count > 0 ? std::sqrt(sum / count) : notANumber;
    r.noise = std::fabs(r.step) > 0 ? rms / std::fabs(r.step) : std::numeric_limits<double>::infinity();

    r.preLine.resize(n);
    r.postCurve.resize(n);
    r.normalized.resize(n);
    double *const rPre = r.preLine.data();
    double *const rPost = r.postCurve.data();
    double *const rNorm = r.normalized.data();
    for (qsizetype k = 0; k < n; ++k) {
        rPre[k] = pre.at(rE[k]);
        rPost[k] = post.at(rE[k]);
        rNorm[k] = r.step != 0 ? (rMu[k] - rPre[k]) / r.step : notANumber;
    }

    // The verdict's reasons about the spectrum; "!" marks the bad ones until finish().
    const bool fluo = mode == MeasureMode::Fluorescence;
    const double poorStep = fluo ? th.poorStepFluo : th.poorStepTrans;
    const double badStep = fluo ? th.badStepFluo : th.badStepTrans;
    // The edge is elsewhere: far from the table's (within the window), or a far
    // edge whose jump dwarfs the one at the table's edge.
    double shift = r.e0Shift;
    if (r.edgeEnergy > 0 && steepest >= 0 && std::fabs(r.strongestEdge - r.edgeEnergy) > edgeWindow) {
        const double far = jumpAt(ce, cm, r.strongestEdge);
        const double here = jumpAt(ce, cm, r.e0);
        if (far > 0 && far > farEdgeRatio * std::max(here, 0.0) && far >= badStep)
            shift = r.strongestEdge - r.edgeEnergy;
    }
    const bool elsewhere = r.edgeEnergy > 0 && std::fabs(shift) > th.maxEdgeShift;
    if (elsewhere) {
        r.reasons << QStringLiteral("!edge found %1 eV from %2: wrong element or edge?")
                             .arg(QString::number(std::round(std::fabs(shift)), 'f', 0),
                                  edgeLabel.isEmpty() ? QStringLiteral("the table's edge") : edgeLabel);
    } else if (!(r.step >= poorStep)) {
        // A small step at the wrong place says nothing of the sample: only the place is reported.
        r.reasons << QStringLiteral("%1edge step %2: too small (dilute sample?)")
                             .arg(r.step < badStep ? QStringLiteral("!") : QString(), figure(r.step));
    }
    if (std::isfinite(r.noise) && r.noise > th.poorNoise && r.step > 0) {
        r.reasons << QStringLiteral("%1noise %2 of the edge step: noisy")
                             .arg(r.noise > th.badNoise ? QStringLiteral("!") : QString(), figure(r.noise));
    }
    return finish();
}

QualityResult analyseSpectrum(const DataFile &file, const QualitySpec &want)
{
    QualityResult r;
    QString element = want.element.isEmpty() ? file.element : want.element;
    QString edge = want.edge.isEmpty() ? file.edge : want.edge;
    if (edge.isEmpty() && !element.isEmpty()) {
        const aAtom atom = xrayDataBase().element(element);
        if (atom.number > 0)
            edge = xrayDataBase().edgeNames.value(xrayDataBase().properEdge(atom));
    }
    const aAtom atom = xrayDataBase().element(element);
    if (atom.number > 0)
        element = atom.symbol;
    const double d = file.dSpacing > 0 ? file.dSpacing : want.dSpacing;
    QList<double> energy = file.energy;
    if (energy.isEmpty()) {
        if (!(d > 0)) {
            r.verdict = QualityVerdict::Unreadable;
            r.reasons << QStringLiteral("no crystal spacing in the file or the entry: no energies");
            r.element = element;
            r.edge = edge;
            r.mode = want.mode;
            return r;
        }
        energy.reserve(file.angle.size());
        for (double a : file.angle)
            energy.append(angleToEV(a, d));
    }
    const double edgeEnergy = tableEdgeEnergy(element, edge);
    r = analyseSpectrum(energy, file.i0, file.i1, file.time, edgeEnergy, want.mode, want.thresholds,
                        QStringLiteral("%1 %2").arg(element, edge).trimmed());
    r.element = element;
    r.edge = edge;
    r.dSpacing = file.energy.isEmpty() ? d : 0;
    return r;
}

QualityResult checkDataFile(const QString &path, const QualitySpec &want, const DataColumns &columns,
                            const QString &folder)
{
    const DataFile file = readDataFile(path, columns, folder);
    QualityResult r;
    if (file.status != DataFile::Status::Ok) {
        r.verdict = file.status == DataFile::Status::Missing ? QualityVerdict::Missing : QualityVerdict::Unreadable;
        // The verdict already says "unreadable": the reason is why.
        r.reasons << (file.status == DataFile::Status::Missing ? QStringLiteral("data file not found: %1").arg(file.error)
                                                                : file.error);
        r.element = want.element;
        r.edge = want.edge;
        r.mode = want.mode;
    } else {
        r = analyseSpectrum(file, want);
    }
    r.path = path;
    return r;
}
