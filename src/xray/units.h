#pragma once

#include <QObject>
#include <QString>

// Unit codes of block rows and block files.
enum UnitCode { UnitEV = 0, UnitKeV = 1, UnitA = 2, UnitDeg = 3 };

struct UnitName {
    const char *name;
    const char *form;
};

// The four units in code order: "eV", "keV", "A", "deg".
extern const UnitName unitNames[4];

// Physical constants and a reference lattice spacing; energies convert to
// eV, keV, wavelength (A) or Bragg angle (deg) and back. The program converts
// with each entry's own spacing (the three-argument forms): an entry's angles
// come from its crystal, and nothing writes d after start-up.
class Units : public QObject
{
    Q_OBJECT
public:
    explicit Units(QObject *parent = nullptr);

    const double si111 = 3.1355316;
    const double pi = 3.141592653589793;
    const double c = 299792458.0;
    const double hbar = 1.05457266e-34;
    const double h = 2 * pi * hbar;
    const double e = 1.60217733e-19;
    const double me = 9.10938356e-31;
    const double epsilon0 = 8.85418782e-12;
    const double hcEV = h * c / e * 1e10;
    const double hcKeV = hcEV / 1000;
    const double hbar2m2EV = hbar * hbar / (2 * me * e) * 1e20;
    const double hbar2m2KeV = hbar2m2EV / 1000;

    double d = 3.13553;

    // Energy in keV to the value in unit code, with the spacing d; -1 for an
    // angle out of reach.
    double keV2any(int unit, double keV) const;
    // Value in unit code to energy in keV, with the spacing d.
    double any2keV(int unit, double value) const;
    // The same for a given lattice spacing d (an entry's own crystal).
    double keV2any(int unit, double keV, double d) const;
    double any2keV(int unit, double value, double d) const;

public slots:
    void setD(double d);
};

// The process-wide units object.
Units &units();

// Six significant digits, trailing zeros dropped, like printf's %g.
QString fmtG(double v);

// A real number from a text, exactly as QString::toDouble reads it (blanks
// around it allowed, "inf" and "nan" too), but quicker for the short plain
// numbers of block rows.
double toReal(const QString &text, bool *ok = nullptr);
double toReal(QStringView text, bool *ok = nullptr);
