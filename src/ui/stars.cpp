/*
 * Edits the connection settings of a StarsClient and passes on its signals. The panel starts with
 * a client of its own, fed from the four line edits; setClient can swap in another client, cutting
 * the old client's connections, showing the new client's settings in the fields and freeing the
 * owned client. Text edits reach whichever client c points at. bind connects the client's signals
 * and shows its state on the ConnectStat. Finished host or port edits are appended to a history
 * when they differ from what readHistory returns.
 */
#include "stars.h"

#include "connectstat.h"
#include "serverhistory.h"

Stars::Stars(QWidget *parent)
    : QFrame(parent), own(std::make_unique<StarsClient>())
{
    ui.setupUi(this);
    headerLabelList = {ui.L01, ui.L02, ui.L03, ui.L04, ui.L05, ui.L06};

    connectStat = new ConnectStat;
    connectStat->setWidgets(ui.statusL, ui.connectB);
    connectStat->setState(ConnectStat::Disconnected);
    connect(connectStat, &ConnectStat::askConnect, this, &Stars::connectToStars);
    connect(connectStat, &ConnectStat::askDisconnect, this, &Stars::connectToStars);

    // The client reads the fields' text at the moment it needs it.
    connect(ui.hostLE, &QLineEdit::textChanged, this, [this](const QString &t) { if (c) c->setHost(t); });
    connect(ui.portLE, &QLineEdit::textChanged, this, [this](const QString &t) { if (c) c->setPort(t); });
    connect(ui.nameOnStarsLE, &QLineEdit::textChanged, this, [this](const QString &t) { if (c) c->setNodeName(t); });
    connect(ui.keyFileLE, &QLineEdit::textChanged, this, [this](const QString &t) { if (c) c->setKeyFile(t); });
    connect(ui.hostLE, &QLineEdit::editingFinished, this, &Stars::newHost);
    connect(ui.portLE, &QLineEdit::editingFinished, this, &Stars::newPort);

    // The text connections above exist before c is set, so their lambdas test c for null; the
    // setters below give the new client the fields' starting text.
    c = own.get();
    c->setHost(ui.hostLE->text());
    c->setPort(ui.portLE->text());
    c->setNodeName(ui.nameOnStarsLE->text());
    c->setKeyFile(ui.keyFileLE->text());
    bind();
}

Stars::~Stars()
{
    // The bound connections to connectStat would outlive this panel until deleteLater runs, so
    // they are cut by hand.
    for (const QMetaObject::Connection &b : std::as_const(bound))
        disconnect(b);
    own.reset();
    connectStat->deleteLater();
}

void Stars::setClient(StarsClient *client)
{
    // A null client, or the one already in use, changes nothing.
    if (!client || client == c)
        return;
    for (const QMetaObject::Connection &b : std::as_const(bound))
        disconnect(b);
    bound.clear();
    c = client;
    // Shown as the client has them; setting the text feeds the client the same.
    ui.hostLE->setText(c->host());
    ui.portLE->setText(c->port());
    ui.nameOnStarsLE->setText(c->nodeName());
    ui.keyFileLE->setText(c->keyFile());
    bind();
    // The owned client is released only after the fields and connections have moved to the new
    // one; after the first swap, own is empty and later swaps free nothing.
    own.reset();
}

void Stars::bind()
{
    bound << connect(c, &StarsClient::stateChanged, connectStat, &ConnectStat::setState)
          << connect(c, &StarsClient::starsIsReady, this, &Stars::starsIsReady)
          << connect(c, &StarsClient::starsIsNotReady, this, &Stars::starsIsNotReady)
          << connect(c, &StarsClient::anyAns, this, &Stars::anyAns)
          << connect(c, &StarsClient::anyEvent, this, &Stars::anyEvent)
          << connect(c, &StarsClient::anyAsk, this, &Stars::anyAsk)
          << connect(c, &StarsClient::log, this, &Stars::log)
          << connect(c, &StarsClient::vlog, this, &Stars::vlog)
          << connect(c, &StarsClient::sendingAnsToStars, this, &Stars::sendingAnsToStars)
          << connect(c, &StarsClient::sendingEventToStars, this, &Stars::sendingEventToStars)
          << connect(c, &StarsClient::sendingAskToStars, this, &Stars::sendingAskToStars);
    // Shows the client's present state at once, since stateChanged only reports later changes.
    connectStat->setState(c->connectionState());
}

void Stars::setHost(const QString &host) { ui.hostLE->setText(host); }
void Stars::setPort(const QString &port) { ui.portLE->setText(port); }
void Stars::setNodeName(const QString &name) { ui.nameOnStarsLE->setText(name); }
void Stars::setKeyFile(const QString &path) { ui.keyFileLE->setText(path); }
QString Stars::host() const { return ui.hostLE->text(); }
QString Stars::port() const { return ui.portLE->text(); }
QString Stars::nodeName() const { return ui.nameOnStarsLE->text(); }
QString Stars::keyFile() const { return ui.keyFileLE->text(); }

void Stars::newHost()
{
    QString host;
    QString port;
    // readHistory fills host and port with the recorded values; a host line "A: <text>" is added
    // only when the field differs from the recorded host.
    readHistory(host, port);
    if (ui.hostLE->text() != host)
        appendHistory(QStringLiteral("A: %1\n").arg(ui.hostLE->text()));
}

void Stars::newPort()
{
    QString host;
    QString port;
    readHistory(host, port);
    if (ui.portLE->text() != port)
        appendHistory(QStringLiteral("P: %1\n").arg(ui.portLE->text()));
}
