/*
 * Keeps the connection state and paints it onto a label and a button, either of which may be set,
 * replaced or destroyed at any time. A press of the button comes back as a connect or disconnect
 * request, chosen by the stored state.
 */
#include "connectstat.h"

#include <QLabel>
#include <QPushButton>

ConnectStat::ConnectStat(QObject *parent)
    : QObject(parent)
{
}

void ConnectStat::setWidgets(QLabel *label, QPushButton *b)
{
    // The old button is disconnected first, so a replaced button no longer sends requests here.
    if (button)
        disconnect(button, &QPushButton::clicked, this, &ConnectStat::connectBClicked);
    statusLabel = label;
    button = b;
    if (button)
        connect(button, &QPushButton::clicked, this, &ConnectStat::connectBClicked);
}

// The state is stored even when out of range, but then the widgets keep their old look.
void ConnectStat::setState(int s)
{
    currentState = s;

    QString labelText;
    QString labelStyle;
    QString buttonText;
    QString buttonStyle;
    switch (s) {
    case Disconnected:
        labelText = tr("Disconnected");
        labelStyle = QStringLiteral("background-color: rgb(176, 192, 192);");
        buttonText = tr("Connect");
        buttonStyle = QStringLiteral("background-color: rgb(96, 255, 181);");
        break;
    case Connecting:
        labelText = tr("Connecting");
        labelStyle = QStringLiteral("background-color: rgb(255, 243, 162);");
        buttonText = tr("Connecting");
        buttonStyle = QStringLiteral("background-color: rgb(240, 240, 240);");
        break;
    case Connected:
        labelText = tr("Connected");
        labelStyle = QStringLiteral("background-color: rgb(211, 255, 241);");
        buttonText = tr("Disconnect");
        buttonStyle = QStringLiteral("background-color: rgb(255, 255, 128);");
        break;
    default:
        return;
    }

    // Either widget may be unset or already destroyed; the guarded pointers are null then.
    if (statusLabel) {
        statusLabel->setText(labelText);
        statusLabel->setStyleSheet(labelStyle);
    }
    if (button) {
        button->setText(buttonText);
        button->setStyleSheet(buttonStyle);
    }
}

void ConnectStat::connectBClicked()
{
    // Connecting counts as not disconnected too, so a press while connecting asks to disconnect.
    if (currentState != Disconnected)
        emit askDisconnect();
    else
        emit askConnect();
}
