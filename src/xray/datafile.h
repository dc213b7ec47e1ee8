#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Which column of a data file's table holds what, counted from 0; -1 where a
// file has no such column. The default is the 9809 layout: calculated angle,
// observed angle, time, I0, then I1 or If.
struct DataColumns {
    int angle = 1;    // Bragg angle in degrees (the observed one)
    int energy = -1;  // photon energy in eV (or keV); when given, the angle is not used
    int time = 2;     // counting time of the point in seconds
    int i0 = 3;
    int i1 = 4;       // I1 in transmission, If in fluorescence

    // The widest column the table must have.
    int needed() const;

    // Reads a map such as "angle=2 time=3 i0=4 i1=5" or "energy=1, i0=2, if=3"
    // (columns counted from 1, as the operator counts them). Columns not named
    // are absent, except that an empty text gives the 9809 layout.
    static std::optional<DataColumns> parse(const QString &text, QString *error = nullptr);
    // The map in the words parse() reads.
    QString toString() const;

    bool operator==(const DataColumns &o) const;
};

// What a data file holds, as far as the quality check needs it.
struct DataFile {
    enum class Status { Ok, Missing, Unreadable };

    Status status = Status::Missing;
    QString error;           // why the file could not be read

    // From the header, where the file gives them.
    double dSpacing = 0;     // "D= 3.13551 A": lattice spacing in Angstrom, 0 when absent
    QString element;         // "Element: Cu" (written by the simulator)
    QString edge;            // "Edge: K"
    QString mode;            // "trans" or "fluo", from "Mode: Transmission" / "Mode: Fluorescence"

    // One value per point of the table, in the order of the file.
    QList<double> angle;     // degrees (empty when the file gives energies)
    QList<double> energy;    // eV (empty when the file gives angles)
    QList<double> time;      // seconds (empty when the map has no time column)
    QList<double> i0;
    QList<double> i1;

    qsizetype points() const { return i0.size(); }
};

// The largest file the reader takes: far beyond any scan.
constexpr qint64 maxDataFileSize = 64 << 20;

// Reads the file at path with the given column map. A missing file, a file
// that is not a regular file, one too big, and one without a table of at
// least two points give Missing or Unreadable with the reason in error.
// With a folder given, the path (its links resolved) must lie inside it, or
// the file is Unreadable "outside DATA_DIR".
DataFile readDataFile(const QString &path, const DataColumns &columns = DataColumns(),
                      const QString &folder = QString());

// The same for a file's contents.
DataFile parseDataFile(const QByteArray &content, const DataColumns &columns = DataColumns());

// Photon energy in eV of a Bragg angle in degrees for lattice spacing d in
// Angstrom; 0 where the angle gives none.
double angleToEV(double degrees, double d);
// The Bragg angle in degrees of an energy in eV; -1 where the crystal cannot reach it.
double evToAngle(double eV, double d);
