#include "units.h"

#include <charconv>
#include <cmath>
#include <cstdio>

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

namespace {

// The significant digits of the shortest text that reads back as v: their
// count and the last one.
void significantDigits(const char *begin, const char *end, int *count, char *lastDigit)
{
    int seen = 0;
    int lastNonZero = 0;
    char last = 0;
    for (const char *p = begin; p < end && *p != 'e'; ++p) {
        if (*p < '0' || *p > '9' || (seen == 0 && *p == '0'))
            continue;
        ++seen;
        if (*p != '0') {
            lastNonZero = seen;
            last = *p;
        }
    }
    *count = lastNonZero;
    *lastDigit = last;
}

} // namespace

QString fmtG(double v)
{
    // The text of QString::asprintf("%g"), made without parsing a format:
    // rows are redisplayed often. That formatter writes no sign for zero or
    // nan, and rounds an exact tie at the sixth digit away from zero where
    // the C library rounds it to even; ties are rare and go the slow way.
    if (v == 0)
        return QStringLiteral("0");
    if (std::isnan(v))
        return QStringLiteral("nan");
    char buf[40];
    std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
    if (r.ec == std::errc()) {
        int digits = 0;
        char last = 0;
        significantDigits(buf, r.ptr, &digits, &last);
        if (!(digits == 7 && last == '5')) {
            r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
            if (r.ec == std::errc())
                return QString::fromLatin1(buf, r.ptr - buf);
        }
    }
    return QString::asprintf("%g", v);
}

double toReal(const QString &text, bool *ok)
{
    return toReal(QStringView(text), ok);
}

double toReal(QStringView text, bool *ok)
{
    // Plain decimal numbers go through from_chars; anything else (blanks,
    // a sign "+", "inf", hex, non-ASCII) is left to QString::toDouble.
    const qsizetype n = text.size();
    if (n > 0 && n < 40) {
        char buf[40];
        const QChar *c = text.constData();
        bool plain = true;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t u = c[i].unicode();
            const bool digit = u >= '0' && u <= '9';
            if (!(digit || u == '.' || u == '-' || u == 'e' || u == 'E' || (u == '+' && i > 0))) {
                plain = false;
                break;
            }
            buf[i] = char(u);
        }
        if (plain) {
            double v = 0;
            const std::from_chars_result r = std::from_chars(buf, buf + n, v);
            if (r.ec == std::errc() && r.ptr == buf + n) {
                if (ok)
                    *ok = true;
                return v;
            }
        }
    }
    return text.toDouble(ok);
}
