#include "simring.h"

#include <QLoggingCategory>

#include <cmath>

Q_LOGGING_CATEGORY(lcRing, "pravix.tools.ring")

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Splits the first blank-separated item off text from position i; returns it
// and moves i behind it.
QByteArray takeItem(const QByteArray &text, qsizetype &i)
{
    while (i < text.size() && isBlank(text.at(i)))
        ++i;
    const qsizetype start = i;
    while (i < text.size() && !isBlank(text.at(i)))
        ++i;
    return text.mid(start, i - start);
}

const QByteArray commands = "GetValue Hello Help";

} // namespace

SimRing::SimRing(const Options &options, QObject *parent)
    : QObject(parent), opt(options), node(options.node)
{
    ticker.setTimerType(Qt::PreciseTimer);
    const double ms = opt.timeScale * 1000.0;
    ticker.setInterval(ms > 86400000.0 ? 86400000 : qMax(minTickMs, int(std::lround(ms))));
    connect(&ticker, &QTimer::timeout, this, &SimRing::tick);
    connect(&node, &StarsNode::lineReceived, this, &SimRing::handleLine);
}

void SimRing::start()
{
    // The simulated clock starts at the first login, so scripted dumps come
    // at the same point of a test or rehearsal however long the start took.
    connect(&node, &StarsNode::loggedIn, this, [this] {
        if (!ticker.isActive())
            ticker.start();
    });
    node.start();
}

bool SimRing::dumping(double t) const
{
    for (const double at : opt.dumpsAt) {
        if (t >= at && t < at + opt.downFor)
            return true;
    }
    return false;
}

double SimRing::currentAt(double t) const
{
    // A beam that is lost leaves a trace of current in the monitor's noise.
    if (dumping(t))
        return 0.01;
    return opt.current + 0.3 * std::sin(t / 50.0);
}

QString SimRing::valueText(double mA)
{
    return QString::number(mA, 'f', 2);
}

void SimRing::tick()
{
    ++seconds;
    const double t = double(seconds);
    if (dumping(t) != dumping(t - 1))
        qCInfo(lcRing).noquote() << (dumping(t) ? "beam dump at" : "beam back at") << seconds << "s";
    node.writeLine((node.name() + QStringLiteral(">System _ChangedValue ") + valueText(currentAt(t))).toUtf8());
}

void SimRing::handleLine(const QByteArray &line)
{
    qsizetype i = 0;
    const QByteArray header = takeItem(line, i);
    const QByteArray name = takeItem(line, i);
    const QByteArray rest = line.mid(i).trimmed();
    const qsizetype gt = header.indexOf('>');
    // Answers and events (System's reports included) need nothing from this node.
    if (gt < 0 || name.isEmpty() || name.startsWith('@') || name.startsWith('_'))
        return;
    const QByteArray from = header.left(gt);
    const QByteArray to = header.mid(gt + 1);
    auto answer = [&](const QByteArray &text) { node.writeLine(to + '>' + from + " @" + name + ' ' + text); };

    if (name == "Hello") {
        answer("Hello, this is the simulated ring current.");
    } else if (name == "Help") {
        answer(commands);
    } else if (name == "GetValue") {
        if (!rest.isEmpty())
            answer("Er: No parameter expected");
        else
            answer(valueText(currentAt(double(seconds))).toLatin1());
    } else {
        answer("Er: Unknown Command");
    }
}
