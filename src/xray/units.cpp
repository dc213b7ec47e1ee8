#include "units.h"

#include <charconv>
#include <cmath>

const UnitName unitNames[4] = {
    {"eV", "% 8.2f"},
    {"keV", "% 8.5f"},
    {"A", "% 8.5f"},
    {"deg", "% 8.5f"},
};

Units::Units(QObject *parent)
    : QObject(parent)
{
}

double Units::keV2any(int unit, double keV) const
{
    return keV2any(unit, keV, d);
}

double Units::any2keV(int unit, double value) const
{
    return any2keV(unit, value, d);
}

double Units::keV2any(int unit, double keV, double d) const
{
    switch (unit) {
    case UnitEV:
        return keV * 1000;
    case UnitKeV:
        return keV;
    case UnitA:
        return hcKeV / keV;
    case UnitDeg: {
        // Bragg's law: wavelength = 2 d sin(theta); beyond reach of the
        // crystal there is no angle.
        const double x = hcKeV / keV / (2 * d);
        if (std::fabs(x) > 1)
            return -1;
        return std::asin(x) * 180 / pi;
    }
    default:
        return 0;
    }
}

double Units::any2keV(int unit, double value, double d) const
{
    switch (unit) {
    case UnitEV:
        return value / 1000;
    case UnitKeV:
        return value;
    case UnitA:
        return hcKeV / value;
    case UnitDeg:
        return hcKeV / (2 * d * std::sin(value * pi / 180));
    default:
        return 0;
    }
}

void Units::setD(double d)
{
    this->d = d;
}

Units &units()
{
    static Units instance;
    return instance;
}

// Built during static initialisation, so the object lives in the main
// thread whichever thread asks for it first.
[[maybe_unused]] static Units &unitsAtStart = units();

QString fmtG(double v)
{
    // to_chars writes what printf's %g writes in the C locale, whatever the
    // process's locale, and without the cost of a format string; a schedule
    // of thousands of entries formats every block value through here.
    if (std::isfinite(v)) {
        char buf[32];
        const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
        if (r.ec == std::errc())
            return QString::fromLatin1(buf, r.ptr - buf);
    }
    return QString::asprintf("%g", v);
}
