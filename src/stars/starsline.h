#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct AMsg;

// Building and decoding of STARS wire lines, kept apart from the socket so
// that every byte that goes out can be checked on its own.
namespace StarsLine {

// This node's sender part: the node name, plus "." and the channel when given.
QString sender(const QString &node, const QString &ch);
// "NODE[.CH]>TO CMD[ VAL]": a command; the value follows only when not empty.
QString command(const QString &node, const QString &fromCh, const QString &to,
                const QString &cmd, const QString &val = QString());
// "NODE[.CH]>System _EVENT": an event, always addressed to the server.
QString event(const QString &node, const QString &fromCh, const QString &event);
// The answer to a received message goes back from the node (and channel) the
// message was sent to, to its sender: "TONODE[.TOCH]>FROM @MSG ANS".
QString answer(const AMsg &m, const QString &ans);
// The login line: node name, one blank, the key.
QString login(const QString &node, const QString &key);

// Bytes to write for one line: Latin-1 ("?" for each character Latin-1 cannot
// hold) and one LF, no CR. A CR or LF inside the text becomes a blank.
QByteArray toWire(const QString &line);
// One received line (up to and including its LF) decoded as UTF-8, every CR
// and LF removed.
QString fromWire(const QByteArray &raw);

// Position of the key the challenge line selects among count keys: the
// challenge modulo count; a line that is not a 32-bit decimal number counts as
// 0, and a negative challenge uses the absolute value of the remainder.
// Returns -1 when count is 0.
int keyIndex(const QString &challenge, int count);

// The server port typed in the panel: a text that is not a number gives 0
// (the connection then fails quietly); a number outside 0..65535 gives no port.
std::optional<quint16> portNumber(const QString &text);

} // namespace StarsLine
