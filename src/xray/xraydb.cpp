/*
 * Loads a comma-separated element table into two maps, one keyed by symbol and one by atomic
 * number, and answers lookups from them. tryLoad reads the file row by row. A "#,IDLINE" row gives
 * readDefinitions the columns of edges, yields, line energies and rates. Every other row with a
 * non-empty first field becomes an aAtom through readElement, which reads with the definitions
 * recorded so far, so the IDLINE row must come before the rows it describes. Lookups return copies
 * and fall back to a blank record.
 */
#include "xraydb.h"

#include "optiontables.h"
#include "xraydebug.h"

#include <QFile>

#include <algorithm>
#include <cstdlib>

namespace {

// Five slots, matching the five-entry arrays of aAtom; edgeNames holds four names, so column
// definitions only ever reach slots 0 to 3.
constexpr int edgeSlots = 5;

// Any text that is not a number counts as 0 ("=" marks a missing value).
double number(const QString &field)
{
    bool ok = false;
    const double v = field.toDouble(&ok);
    // A failed conversion leaves ok false: "abc" gives 0, while "8.979" gives 8.979.
    return ok ? v : 0;
}

double knownOrMinus1(const QString &field)
{
    const double v = number(field);
    // A zero, whether read or produced by a failed conversion, becomes -1, the unknown mark in the
    // arrays of aAtom.
    return v == 0 ? -1 : v;
}

} // namespace

// Numbers start at -1 and the three lists get five default entries, so readElement can assign by
// slot without growing them.
aAtom::aAtom()
{
    for (int k = 0; k < edgeSlots; ++k) {
        edgeEnergies[k] = -1;
        cCoef[k] = -1;
        dCoef[k] = -1;
    }
    // Like the other numbers of a blank record, the classic line energies
    // start unknown.
    for (double &e : lineEnergies)
        e = -1;
    edges.resize(edgeSlots);
    yields.resize(edgeSlots);
    lines.resize(edgeSlots);
}

void XrayDataBase::load(const QString &path)
{
    // Without the element table the program cannot work at all.
    if (!tryLoad(path))
        std::exit(1);
}

// Returns false only when the file cannot be opened; bad rows are skipped or read as zeros.
bool XrayDataBase::tryLoad(const QString &path)
{
    // A second load starts afresh instead of appending the edge names again.
    clear();
    edgeNames << QStringLiteral("K") << QStringLiteral("L1") << QStringLiteral("L2")
              << QStringLiteral("L3");

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(lcXray).noquote() << QStringLiteral("Cannot open [%1]").arg(path);
        return false;
    }

    // The blank record has number and weight 0, unlike the -1 of a default aAtom.
    aAtom zero;
    zero.number = 0;
    zero.weight = 0;

    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).simplified();
        // After simplifying, the only white space left around a comma is a
        // single blank on either side.
        QStringList fields = line.split(QLatin1Char(','));
        // Skips blank and short rows, which also keeps fields.at(1) below in range.
        if (fields.size() < 3)
            continue;
        for (QString &f : fields)
            f = f.trimmed();

        const QString &first = fields.at(0);
        if (first != QLatin1String("#") && !first.isEmpty()) {
            const aAtom atom = readElement(fields);
            // QMap::insert replaces, so a later row with the same symbol or number wins.
            bySymbol.insert(atom.symbol, atom);
            byNumber.insert(atom.number, atom);
        }
        // Number 0 and the empty symbol always answer with the blank record.
        bySymbol.insert(QString(), zero);
        byNumber.insert(0, zero);

        if (first == QLatin1String("#") && fields.at(1) == QLatin1String("IDLINE"))
            readDefinitions(fields);
    }
    return true;
}

void XrayDataBase::clear()
{
    byNumber.clear();
    bySymbol.clear();
    aeDefs.clear();
    wDefs.clear();
    lineDefs.clear();
    edgeNames.clear();
}

// Field i, counted from 2 on, defines column i of the element rows: "#,IDLINE,AE-K,w-K" puts the K
// edge in column 2 and its yield in column 3, while "E-K-Ka1" and "Rate-K-Ka1" fill the two
// columns of a single LineDef.
void XrayDataBase::readDefinitions(const QStringList &fields)
{
    // The first definition of an edge wins; later ones are only reported.
    const auto addColumnDef = [](QList<ColumnDef> &defs, const QString &edge, int column,
                                 const char *duplicate) {
        for (const ColumnDef &def : std::as_const(defs)) {
            if (def.edge == edge) {
                qCDebug(lcXray).noquote() << duplicate << edge << def.column << column;
                return;
            }
        }
        defs.append({edge, column});
    };
    for (int i = 2; i < fields.size(); ++i) {
        const QString field = fields.at(i).simplified();
        const QStringList parts = field.split(QLatin1Char('-'));
        const QString &kind = parts.at(0);
        if (kind == QLatin1String("AE") && parts.size() == 2) {
            addColumnDef(aeDefs, parts.at(1), i, "Duplicate AE-def");
        } else if (kind == QLatin1String("w") && parts.size() == 2) {
            addColumnDef(wDefs, parts.at(1), i, "Duplicate w-def");
        } else if ((kind == QLatin1String("E") || kind == QLatin1String("Rate"))
                   && parts.size() == 3) {
            const bool isEnergy = kind == QLatin1String("E");
            const QString &edge = parts.at(1);
            const QString &name = parts.at(2);
            auto it = std::find_if(lineDefs.begin(), lineDefs.end(), [&](const LineDef &def) {
                return def.edge == edge && def.name == name;
            });
            // A new line knows only one column, and readElement skips it until the partner
            // definition sets the other.
            if (it == lineDefs.end()) {
                LineDef def{name, edge, -1, -1};
                (isEnergy ? def.eColumn : def.rateColumn) = i;
                lineDefs.append(def);
                continue;
            }
            int &column = isEnergy ? it->eColumn : it->rateColumn;
            if (column == -1)
                column = i;
            else
                qCDebug(lcXray).noquote() << "Duplicate line-def" << edge << name << column << i;
        } else if (kind != QLatin1String("#")) {
            qCDebug(lcXray).noquote() << "unknow type of f-line definition" << field;
        }
    }
}

aAtom XrayDataBase::readElement(const QStringList &fields) const
{
    const int n = fields.size();
    aAtom atom;
    atom.symbol = fields.at(0);
    atom.number = fields.at(1).toInt();
    atom.weight = number(fields.at(2));

    for (int k = 0; k < edgeSlots; ++k) {
        // Slot k reads columns 3+4k, 5+4k and 6+4k only when column 6+4k exists: slot 0 needs 7
        // fields and slot 4 needs 23.
        if (6 + 4 * k >= n)
            break;
        atom.edgeEnergies[k] = knownOrMinus1(fields.at(3 + 4 * k));
        atom.cCoef[k] = knownOrMinus1(fields.at(5 + 4 * k));
        atom.dCoef[k] = knownOrMinus1(fields.at(6 + 4 * k));
    }
    // Columns 25 to 31 are divided by 1000, so 8048 becomes 8.048; a missing column keeps -1.
    for (int k = 0; k < 7 && 25 + k < n; ++k)
        atom.lineEnergies[k] = number(fields.at(25 + k)) / 1000;

    for (const ColumnDef &def : aeDefs) {
        if (def.column >= n)
            continue;
        const double v = number(fields.at(def.column));
        const int s = edgeNames.indexOf(def.edge);
        // Only positive values fill a slot; an edge name not in edgeNames gives indexOf -1 and is
        // skipped.
        if (v > 0 && s >= 0 && s < edgeSlots)
            atom.edges[s] = {def.edge, v, QStringLiteral("%1 %2").arg(atom.symbol, def.edge)};
    }
    for (const ColumnDef &def : wDefs) {
        if (def.column >= n)
            continue;
        const double v = number(fields.at(def.column));
        const int s = edgeNames.indexOf(def.edge);
        if (v > 0 && s >= 0 && s < edgeSlots)
            atom.yields[s] = {def.edge, v};
    }
    for (const LineDef &def : lineDefs) {
        if (def.eColumn < 0 || def.rateColumn < 0 || def.eColumn >= n || def.rateColumn >= n)
            continue;
        const double e = number(fields.at(def.eColumn));
        const double rate = number(fields.at(def.rateColumn));
        const int s = edgeNames.indexOf(def.edge);
        // Both values must be positive; the energy is divided by 1000, and the lines of one edge
        // collect in its slot in definition order.
        if (e > 0 && rate > 0 && s >= 0 && s < edgeSlots)
            atom.lines[s].append({def.name, def.edge, e / 1000, rate});
    }
    return atom;
}

aAtom XrayDataBase::element(const QString &text) const
{
    // A symbol is tried first, then a decimal number above 0: "29" finds number 29, while "", "-3"
    // or an unknown symbol end at the blank record.
    if (!text.isEmpty()) {
        const auto it = bySymbol.constFind(text);
        if (it != bySymbol.constEnd())
            return *it;
    }
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    if (ok && n > 0)
        return elementByNumber(n);
    return elementByNumber(0);
}

aAtom XrayDataBase::elementByNumber(int number) const
{
    // An absent number gives a default aAtom with number -1; before any load, that includes 0.
    return byNumber.value(number, aAtom());
}

int XrayDataBase::properEdge(const aAtom &atom) const
{
    // The highest edge the monochromator crystals can still reach.
    const double maxEnergy = crystals().maxEnergy;
    // Picks the slot of the highest edge below maxEnergy, compared in eV: with a limit of 10000,
    // edges of 8.979 and 0.952 keV give the slot of the 8.979 edge. Unknown edges at -1 never beat
    // the starting 0, so with no edge below the limit slot 0 is returned.
    int best = 0;
    double bestEnergy = 0;
    const int slotCount = std::min<int>(edgeSlots, atom.edges.size());
    for (int i = 0; i < slotCount; ++i) {
        const double eV = atom.edges.at(i).energy * 1000;
        if (eV > bestEnergy && eV < maxEnergy) {
            best = i;
            bestEnergy = eV;
        }
    }
    return best;
}

XrayDataBase &xrayDataBase()
{
    // A function-local static, built on the first call and shared by every caller after it.
    static XrayDataBase instance;
    return instance;
}
