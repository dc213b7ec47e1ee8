#include "datafile.h"

#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace {

// hc in eV times Angstrom: energy times wavelength.
constexpr double hcEV = 12398.424360742056;
constexpr double pi = 3.141592653589793;

// A table this long is the data, not a header's block list.
constexpr qsizetype dataTableLines = 10;

bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '\r';
}

// A field that spells a value that is not a finite number: "nan", "-nan",
// "inf", "+Infinity", "nan(0x1)" and the like, as C libraries print them.
bool notFiniteWord(QByteArrayView field)
{
    if (!field.isEmpty() && (field.front() == '+' || field.front() == '-'))
        field = field.sliced(1);
    auto is = [field](const char *word, bool payload) {
        const qsizetype n = qsizetype(qstrlen(word));
        return field.size() >= n && qstrnicmp(field.data(), word, size_t(n)) == 0
                && (field.size() == n || (payload && field.at(n) == '('));
    };
    return is("nan", true) || is("inf", false) || is("infinity", false);
}

enum class LineKind {
    Text,        // not a row of numbers
    Numbers,     // every field a finite number
    NotANumber,  // a row of numbers with a NaN or infinity among them
};

// Splits a line at blanks, tabs, commas and semicolons. Numbers when every
// field is a finite number (and there is at least one); values holds them,
// or the fields' count for NotANumber.
LineKind numericFields(QByteArrayView line, QList<double> &values)
{
    values.clear();
    bool notFinite = false;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        while (i < n && isSeparator(line.at(i)))
            ++i;
        if (i >= n)
            break;
        qsizetype e = i;
        while (e < n && !isSeparator(line.at(e)))
            ++e;
        const QByteArrayView field = line.sliced(i, e - i);
        bool ok = false;
        const double v = field.toDouble(&ok);
        if (ok && !std::isfinite(v))
            notFinite = true;
        else if (!ok && notFiniteWord(field))
            notFinite = true;
        else if (!ok)
            return LineKind::Text;
        values.append(v);
        i = e;
    }
    if (values.isEmpty())
        return LineKind::Text;
    return notFinite ? LineKind::NotANumber : LineKind::Numbers;
}

struct Table {
    qsizetype firstLine = -1;
    QList<QList<double>> rows;
};

} // namespace

int DataColumns::needed() const
{
    return qMax(qMax(angle, energy), qMax(qMax(time, i0), i1)) + 1;
}

std::optional<DataColumns> DataColumns::parse(const QString &text, QString *error)
{
    auto fail = [error](const QString &why) -> std::optional<DataColumns> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QString t = text.simplified();
    if (t.isEmpty())
        return DataColumns();
    DataColumns c;
    c.angle = c.energy = c.time = c.i0 = c.i1 = -1;
    static const QRegularExpression splitter(QStringLiteral("[\\s,;]+"));
    const QStringList items = t.split(splitter, Qt::SkipEmptyParts);
    for (const QString &item : items) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return fail(QStringLiteral("\"%1\" is not NAME=COLUMN").arg(item));
        const QString name = item.left(eq).toLower();
        bool ok = false;
        const int column = item.mid(eq + 1).toInt(&ok);
        if (!ok || column < 1 || column > 1000)
            return fail(QStringLiteral("column of \"%1\" must be a number from 1 to 1000").arg(name));
        int *slot = name == QLatin1String("angle") ? &c.angle
                  : name == QLatin1String("energy") ? &c.energy
                  : name == QLatin1String("time") ? &c.time
                  : name == QLatin1String("i0") ? &c.i0
                  : (name == QLatin1String("i1") || name == QLatin1String("if")) ? &c.i1
                  : nullptr;
        if (!slot)
            return fail(QStringLiteral("unknown column name \"%1\" (angle, energy, time, i0, i1 or if)").arg(name));
        *slot = column - 1;
    }
    if (c.i0 < 0 || c.i1 < 0)
        return fail(QStringLiteral("the map needs i0 and i1 (or if)"));
    if (c.angle < 0 && c.energy < 0)
        return fail(QStringLiteral("the map needs angle or energy"));
    return c;
}

QString DataColumns::toString() const
{
    QStringList items;
    auto add = [&items](const char *name, int column) {
        if (column >= 0)
            items << QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(column + 1);
    };
    add("angle", angle);
    add("energy", energy);
    add("time", time);
    add("i0", i0);
    add("i1", i1);
    return items.join(QLatin1Char(' '));
}

bool DataColumns::operator==(const DataColumns &o) const
{
    return angle == o.angle && energy == o.energy && time == o.time && i0 == o.i0 && i1 == o.i1;
}

double angleToEV(double degrees, double d)
{
    const double s = std::sin(degrees * pi / 180);
    if (!(degrees > 0 && degrees < 90) || !(d > 0) || !(s > 0))
        return 0;
    return hcEV / (2 * d * s);
}

double evToAngle(double eV, double d)
{
    if (!(eV > 0) || !(d > 0))
        return -1;
    const double x = hcEV / eV / (2 * d);
    if (x > 1)
        return -1;
    return std::asin(x) * 180 / pi;
}

DataFile readDataFile(const QString &path, const DataColumns &columns, const QString &folder)
{
    DataFile f;
    const QFileInfo info(path);
    if (!info.exists()) {
        f.status = DataFile::Status::Missing;
        f.error = QStringLiteral("no such file");
        return f;
    }
    f.status = DataFile::Status::Unreadable;
    // A link (of the file or of a folder on its way) must not lead the
    // reader out of the data folder; the resolved path is the one read.
    QString readPath = path;
    if (!folder.isEmpty()) {
        const QString real = info.canonicalFilePath();
        const QString inside = QFileInfo(folder).canonicalFilePath();
        if (real.isEmpty() || inside.isEmpty()
            || !real.startsWith(inside.endsWith(QLatin1Char('/')) ? inside : inside + QLatin1Char('/'))) {
            f.error = QStringLiteral("outside DATA_DIR");
            return f;
        }
        readPath = real;
    }
    // Only regular files: a FIFO or a device would hold the reader.
    if (!info.isFile()) {
        f.error = QStringLiteral("not a regular file");
        return f;
    }
    if (info.size() > maxDataFileSize) {
        f.error = QStringLiteral("larger than %1 MiB").arg(maxDataFileSize >> 20);
        return f;
    }
    QFile file(readPath);
    if (!file.open(QIODevice::ReadOnly)) {
        f.error = file.errorString();
        return f;
    }
    const QByteArray content = file.read(maxDataFileSize + 1);
    if (content.size() > maxDataFileSize) {
        f.error = QStringLiteral("larger than %1 MiB").arg(maxDataFileSize >> 20);
        return f;
    }
    return parseDataFile(content, columns);
}

DataFile parseDataFile(const QByteArray &content, const DataColumns &columns)
{
    DataFile f;
    f.status = DataFile::Status::Unreadable;
    const int needed = columns.needed();

    // The tables of numeric lines: runs of lines with the same number of fields.
    QList<Table> tables;
    Table current;
    qsizetype currentWidth = -1;
    auto close = [&] {
        if (current.rows.size() >= 2 && currentWidth >= needed)
            tables.append(current);
        current = Table();
        currentWidth = -1;
    };
    QList<double> values;
    qsizetype pos = 0;
    qsizetype lineNo = 0;
    while (pos < content.size()) {
        qsizetype end = content.indexOf('\n', pos);
        if (end < 0)
            end = content.size();
        const QByteArrayView line(content.constData() + pos, end - pos);
        const LineKind kind = numericFields(line, values);
        // A row of the table's width with a NaN or infinity in it is a broken
        // file, not a scan that ends there.
        if (kind == LineKind::NotANumber && values.size() >= needed) {
            f.error = QStringLiteral("not a number at line %1").arg(lineNo + 1);
            return f;
        }
        if (kind == LineKind::Numbers) {
            if (values.size() != currentWidth) {
                close();
                currentWidth = values.size();
                current.firstLine = lineNo;
            }
            current.rows.append(values);
        } else {
            close();
        }
        pos = end + 1;
        ++lineNo;
        // The data table is complete: the rest is a trailer, if anything.
        if (!tables.isEmpty() && tables.constLast().rows.size() >= dataTableLines)
            break;
    }
    close();

    // The first table long enough to be data; else the longest one.
    const Table *table = nullptr;
    for (const Table &t : std::as_const(tables)) {
        if (t.rows.size() >= dataTableLines) {
            table = &t;
            break;
        }
    }
    if (!table) {
        for (const Table &t : std::as_const(tables)) {
            if (!table || t.rows.size() > table->rows.size())
                table = &t;
        }
    }
    if (!table) {
        f.error = QStringLiteral("no table of numbers with %1 columns").arg(needed);
        return f;
    }

    // The header: every line before the table.
    qsizetype headerEnd = 0;
    for (qsizetype i = 0, n = 0; i < content.size() && n < table->firstLine; ++i) {
        if (content.at(i) == '\n') {
            ++n;
            headerEnd = i + 1;
        }
    }
    const QString header = QString::fromLatin1(content.constData(), headerEnd);
    static const QRegularExpression dRe(QStringLiteral("(?:^|[^A-Za-z0-9_])D\\s*=\\s*([0-9]+(?:\\.[0-9]*)?(?:[eE][-+]?[0-9]+)?)"));
    static const QRegularExpression elementRe(QStringLiteral("\\bElement\\s*[:=]\\s*([A-Z][a-z]?)\\b"));
    static const QRegularExpression edgeRe(QStringLiteral("\\bEdge\\s*[:=]\\s*(K|L1|L2|L3)\\b"));
    static const QRegularExpression modeRe(QStringLiteral("\\bMode\\s*[:=]\\s*(Trans|Fluo)"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (const auto m = dRe.match(header); m.hasMatch()) {
        bool ok = false;
        const double d = m.captured(1).toDouble(&ok);
        if (ok && d > 0 && d < 1000)
            f.dSpacing = d;
    }
    if (const auto m = elementRe.match(header); m.hasMatch())
        f.element = m.captured(1);
    if (const auto m = edgeRe.match(header); m.hasMatch())
        f.edge = m.captured(1);
    if (const auto m = modeRe.match(header); m.hasMatch())
        f.mode = m.captured(1).toLower();

    const qsizetype n = table->rows.size();
    if (columns.energy >= 0)
        f.energy.reserve(n);
    else
        f.angle.reserve(n);
    if (columns.time >= 0)
        f.time.reserve(n);
    f.i0.reserve(n);
    f.i1.reserve(n);
    for (const QList<double> &row : table->rows) {
        if (columns.energy >= 0)
            f.energy.append(row.at(columns.energy));
        else
            f.angle.append(row.at(columns.angle));
        if (columns.time >= 0)
            f.time.append(row.at(columns.time));
        f.i0.append(row.at(columns.i0));
        f.i1.append(row.at(columns.i1));
    }
    // An energy column in keV: no XAFS scan lies below 200 eV.
    if (!f.energy.isEmpty()) {
        bool keV = true;
        for (double e : std::as_const(f.energy))
            keV = keV && std::fabs(e) < 200;
        if (keV) {
            for (double &e : f.energy)
                e *= 1000;
        }
    }
    f.status = DataFile::Status::Ok;
    return f;
}
