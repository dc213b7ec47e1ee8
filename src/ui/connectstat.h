#pragma once

#include <QObject>
#include <QPointer>

class QLabel;
class QPushButton;

// The STARS connection state; shows it on the panel's status label and connect
// button and turns a press of the button into a connect or disconnect request.
class ConnectStat : public QObject
{
    Q_OBJECT

public:
    enum State { Disconnected = 0, Connecting = 1, Connected = 2 };

    explicit ConnectStat(QObject *parent = nullptr);

    void setWidgets(QLabel *label, QPushButton *button);
    void setState(int s);
    int state() const { return currentState; }

signals:
    void askConnect();
    void askDisconnect();

private slots:
    void connectBClicked();

private:
    QPointer<QLabel> statusLabel;
    QPointer<QPushButton> button;
    int currentState = Disconnected;
};
