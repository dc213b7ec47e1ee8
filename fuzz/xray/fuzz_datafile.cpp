// Feeds arbitrary data files to the reader, with the 9809 layout and with an
// energy map, and analyses whatever it reads: the reader and the check must
// hold together whatever a file says.

#include "datafile.h"
#include "quality.h"

#include <QByteArray>

#include <cmath>
#include <cstdint>

// Last: its check() would clash with names in the Qt headers.
#include "../fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    DataColumns energyMap;
    energyMap.angle = -1;
    energyMap.energy = 0;
    energyMap.time = -1;
    energyMap.i0 = 1;
    energyMap.i1 = 2;
    for (const DataColumns &columns : {DataColumns(), energyMap}) {
        const DataFile f = parseDataFile(content, columns);
        if (f.status != DataFile::Status::Ok) {
            check(!f.error.isEmpty());
            // A NaN or an infinity is named by its line, which the file has.
            if (f.error.startsWith(QLatin1String("not a number at line "))) {
                bool ok = false;
                const qsizetype line = f.error.mid(21).toLongLong(&ok);
                check(ok && line >= 1 && line <= content.count('\n') + 1);
            }
            continue;
        }
        const qsizetype n = f.points();
        // Only finite numbers come out of the reader.
        for (const QList<double> *values : {&f.angle, &f.energy, &f.time, &f.i0, &f.i1}) {
            for (double v : *values)
                check(std::isfinite(v));
        }
        check(n >= 2);
        check(f.i1.size() == n);
        check(f.angle.size() == (columns.energy < 0 ? n : 0));
        check(f.energy.size() == (columns.energy < 0 ? 0 : n));
        check(f.time.size() == (columns.time < 0 ? 0 : n));
        check(f.dSpacing >= 0);

        QList<double> energy = f.energy;
        for (double a : f.angle)
            energy.append(angleToEV(a, f.dSpacing > 0 ? f.dSpacing : 3.13551));
        for (MeasureMode mode : {MeasureMode::Transmission, MeasureMode::Fluorescence}) {
            const QualityResult r = analyseSpectrum(energy, f.i0, f.i1, f.time, 8979, mode, QualityThresholds(),
                                                    QStringLiteral("Cu K"));
            check(r.points >= 0 && r.points <= n);
            check(r.energy.size() == r.points && r.mu.size() == r.points);
            check(r.preLine.isEmpty() || r.preLine.size() == r.points);
            check(r.normalized.isEmpty() || r.normalized.size() == r.points);
            check((r.verdict == QualityVerdict::Good) == r.reasons.isEmpty());
            check(r.dropouts == r.dropoutPoints.size() && r.glitches == r.glitchPoints.size());
            for (int i : r.glitchPoints)
                check(i > 0 && i < r.points - 1);
            for (qsizetype i = 1; i < r.energy.size(); ++i)
                check(r.energy[i - 1] <= r.energy[i]);
        }
    }
    return 0;
}
