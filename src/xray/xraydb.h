#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

struct EdgeData {
    QString name;
    double energy = -1;   // keV
    QString label;
};

struct YieldData {
    QString edge;
    double w = -1;
};

struct LineData {
    QString name;
    QString edge;
    double energy = 0;    // keV
    double rate = 0;
};

// One element of the X-ray table: edges, yields and fluorescence lines.
struct aAtom {
    aAtom();

    QString symbol;
    int number = -1;
    double weight = -1;
    double edgeEnergies[5];   // keV: K, L1, L2, L3, M1
    double cCoef[5];
    double dCoef[5];
    double lineEnergies[7];   // keV: Ka2, Ka1, Kb, La2, La1, Lb1, Lb2
    QList<EdgeData> edges;
    QList<YieldData> yields;
    QList<QList<LineData>> lines;
};

// The built-in element table, loaded once at start-up.
class XrayDataBase
{
public:
    // Reads the table; exits the process with code 1 when it cannot be opened.
    void load(const QString &path);
    // Same, but returns false instead of exiting (for tests).
    bool tryLoad(const QString &path);

    aAtom element(const QString &text) const;
    aAtom elementByNumber(int number) const;
    QStringList edgeNames;
    int properEdge(const aAtom &atom) const;

    void clear();

private:
    struct ColumnDef { QString edge; int column = -1; };
    struct LineDef { QString name; QString edge; int eColumn = -1; int rateColumn = -1; };

    void readDefinitions(const QStringList &fields);
    aAtom readElement(const QStringList &fields) const;

    QMap<int, aAtom> byNumber;
    QMap<QString, aAtom> bySymbol;
    QList<ColumnDef> aeDefs;
    QList<ColumnDef> wDefs;
    QList<LineDef> lineDefs;
};

XrayDataBase &xrayDataBase();
