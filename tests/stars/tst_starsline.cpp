/*
 * Data-driven Qt tests pin down the behaviour of StarsLine's text helpers: building command,
 * event, login and answer lines, encoding a line into the bytes sent, decoding received bytes,
 * picking a key from a challenge, and reading a port number. Each test slot has a matching _data
 * slot that declares columns and adds rows. QTest runs the slot once per row, and QFETCH reads
 * that row's values by column name. The answer rows also depend on AMsg::parse splitting the
 * received line before StarsLine::answer builds the reply.
 */
#include "amsg.h"
#include "starsline.h"

#include <QTest>

// QTest finds the slots by name and runs each X_data slot before its X slot.
class tst_StarsLine : public QObject
{
    Q_OBJECT

private slots:
    void commandsAndEvents_data();
    void commandsAndEvents();
    void answers_data();
    void answers();
    void wireEncoding_data();
    void wireEncoding();
    void wireDecoding_data();
    void wireDecoding();
    void keyIndex_data();
    void keyIndex();
    void portNumber_data();
    void portNumber();
};

void tst_StarsLine::commandsAndEvents_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("wire");

    // The rows show that an empty channel drops the dot after the name and an empty value drops
    // the trailing blank, so "Orvex","" gives "Orvex>" while "Orvex","exec" gives "Orvex.exec>".
    QTest::addRow("listnodes, no channel, no value")
            << StarsLine::command("Orvex", "", "System", "listnodes") << QByteArray("Orvex>System listnodes\n");
    QTest::addRow("command with a value")
            << StarsLine::command("Orvex", "", "System", "flgon", "Zoltrec")
            << QByteArray("Orvex>System flgon Zoltrec\n");
    QTest::addRow("command from a channel to a channel")
            << StarsLine::command("Orvex", "exec", "Zoltrec.remote", "SetEnergy", "8979.5")
            << QByteArray("Orvex.exec>Zoltrec.remote SetEnergy 8979.5\n");
    QTest::addRow("value with blanks is not quoted")
            << StarsLine::command("Orvex", "", "Zoltrec.remote", "SetComment", "two words")
            << QByteArray("Orvex>Zoltrec.remote SetComment two words\n");
    // Events always go to System, with an underscore put before the text, so "ChangedIsBusy 1" is
    // sent as "_ChangedIsBusy 1".
    QTest::addRow("busy event without channel")
            << StarsLine::event("Orvex", "", "ChangedIsBusy 1") << QByteArray("Orvex>System _ChangedIsBusy 1\n");
    QTest::addRow("event from a channel")
            << StarsLine::event("Orvex", "exec", "Finished") << QByteArray("Orvex.exec>System _Finished\n");
    QTest::addRow("login line") << StarsLine::login("Orvex", "k e y") << QByteArray("Orvex k e y\n");
    // The blank between name and key stays even when the key is empty.
    QTest::addRow("empty key") << StarsLine::login("Orvex", "") << QByteArray("Orvex \n");
}

void tst_StarsLine::commandsAndEvents()
{
    QFETCH(QString, line);
    QFETCH(QByteArray, wire);
    // toWire adds the final LF, so the built lines themselves carry none.
    QCOMPARE(StarsLine::toWire(line), wire);
}

void tst_StarsLine::answers_data()
{
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QByteArray>("wire");

    // The reply swaps sender and receiver, and each keeps the channel it had in the received line.
    // It puts "@" before the command and always adds a blank before the answer, even when the
    // answer is empty.
    QTest::addRow("empty answer keeps its blank")
            << "Zoltrec>Orvex GetBlockNum" << "" << QByteArray("Orvex>Zoltrec @GetBlockNum \n");
    QTest::addRow("Ok") << "Zoltrec>Orvex RemoteOn" << "Ok:" << QByteArray("Orvex>Zoltrec @RemoteOn Ok:\n");
    QTest::addRow("answered from the channel it was sent to")
            << "Zoltrec>Orvex.remote Hello" << "hi" << QByteArray("Orvex.remote>Zoltrec @Hello hi\n");
    QTest::addRow("back to the sender's channel")
            << "Zoltrec.remote>Orvex IsBusy" << "0" << QByteArray("Orvex>Zoltrec.remote @IsBusy 0\n");
    // A leading underscore on the received command is dropped before "@" is added.
    QTest::addRow("answer to an answer or event uses the bare name")
            << "Zoltrec>Orvex _IsBusy" << "0" << QByteArray("Orvex>Zoltrec @IsBusy 0\n");
    // The reply's sender is whoever the received line was addressed to, here "Other".
    QTest::addRow("receiver name of the message, not our own")
            << "Zoltrec>Other Hello" << "x" << QByteArray("Other>Zoltrec @Hello x\n");
}

void tst_StarsLine::answers()
{
    QFETCH(QString, received);
    QFETCH(QString, answer);
    QFETCH(QByteArray, wire);
    AMsg m;
    // If parse fails, the row stops here, before the reply is built.
    QVERIFY(m.parse(received));
    QCOMPARE(StarsLine::toWire(StarsLine::answer(m, answer)), wire);
}

void tst_StarsLine::wireEncoding_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("wire");

    // Each character inside Latin-1 becomes its one byte, and each character outside it becomes
    // one "?".
    QTest::addRow("Latin-1 kept") << QString::fromUtf8("Orvex>Z c \xc3\xa9\xc3\xbf") << QByteArray("Orvex>Z c \xe9\xff\n");
    QTest::addRow("outside Latin-1 becomes ?") << QString::fromUtf8("Orvex>Z c \xce\xa9\xe6\x97\xa5")
                                               << QByteArray("Orvex>Z c ??\n");
    // A surrogate pair counts as a single character, so "a", the pair and "z" encode as "a?z".
    QTest::addRow("one ? for a character beyond the BMP")
            << QString::fromUtf8("Orvex>Z c a\xf0\x9f\x98\x80z") << QByteArray("Orvex>Z c a?z\n");
    QTest::addRow("lone surrogate") << (QStringLiteral("Orvex>Z c ") + QChar(0xd800)) << QByteArray("Orvex>Z c ?\n");
    // CR and LF each become a blank, so "a\r\nOrvex" is sent as "a  Orvex" with two blanks, and
    // only the added LF ends the line.
    QTest::addRow("embedded CR and LF cannot split the line")
            << "Orvex>Z SetComment a\r\nOrvex>Z Start" << QByteArray("Orvex>Z SetComment a  Orvex>Z Start\n");
    QTest::addRow("empty line is one LF") << "" << QByteArray("\n");
}

void tst_StarsLine::wireEncoding()
{
    QFETCH(QString, line);
    QFETCH(QByteArray, wire);
    const QByteArray got = StarsLine::toWire(line);
    QCOMPARE(got, wire);
    // This check runs for every row, so every encoded line, even an empty one, must end in exactly
    // one LF with no CR anywhere.
    QVERIFY2(!got.contains('\r') && got.count('\n') == 1 && got.endsWith('\n'), "one LF, no CR");
}

void tst_StarsLine::wireDecoding_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("line");

    // Decoding drops the final LF and any CR wherever it occurs, then reads the bytes as UTF-8.
    QTest::addRow("LF") << QByteArray("Zoltrec>Orvex Hello\n") << "Zoltrec>Orvex Hello";
    QTest::addRow("CR LF") << QByteArray("Zoltrec>Orvex Hello\r\n") << "Zoltrec>Orvex Hello";
    QTest::addRow("stray CR") << QByteArray("Zoltrec>Or\rvex Hello\n") << "Zoltrec>Orvex Hello";
    QTest::addRow("UTF-8") << QByteArray("Zoltrec>Orvex C \xc3\xa9\xe6\x97\xa5\n")
                           << QString::fromUtf8("Zoltrec>Orvex C \xc3\xa9\xe6\x97\xa5");
}

void tst_StarsLine::wireDecoding()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, line);
    QCOMPARE(StarsLine::fromWire(raw), line);
}

void tst_StarsLine::keyIndex_data()
{
    QTest::addColumn<QString>("challenge");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");

    // The index is the absolute remainder of the challenge divided by the count: 7 % 3 = 1, and
    // 2147483647 % 4 = 3.
    QTest::addRow("7 of 3") << "7" << 3 << 1;
    QTest::addRow("0 of 3") << "0" << 3 << 0;
    QTest::addRow("surrounding white space") << " \t7 " << 3 << 1;
    // Text that does not parse as a decimal 32-bit integer gives 0, as do hex, fractions and
    // values past 32 bits.
    QTest::addRow("not a number") << "abc" << 3 << 0;
    QTest::addRow("empty") << "" << 3 << 0;
    QTest::addRow("hex is not decimal") << "0x10" << 3 << 0;
    QTest::addRow("fraction") << "7.5" << 3 << 0;
    QTest::addRow("beyond 32 bits") << "4294967303" << 3 << 0;
    QTest::addRow("largest 32-bit") << "2147483647" << 4 << 3;
    // In C++ the remainder takes the sign of the dividend, so -7 % 3 = -1 and the index is 1,
    // while -2147483648 % 3 = -2 gives 2.
    QTest::addRow("negative uses the remainder's absolute value") << "-7" << 3 << 1;
    QTest::addRow("smallest 32-bit") << "-2147483648" << 3 << 2;
    QTest::addRow("single key") << "12345" << 1 << 0;
    // With no keys, the result is -1 rather than an index.
    QTest::addRow("no keys") << "7" << 0 << -1;
}

void tst_StarsLine::keyIndex()
{
    QFETCH(QString, challenge);
    QFETCH(int, count);
    QFETCH(int, index);
    QCOMPARE(StarsLine::keyIndex(challenge, count), index);
}

void tst_StarsLine::portNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<int>("port");

    // Blanks around the number are allowed. Empty or non-numeric text still counts as usable and
    // gives 0, but negatives and values above 65535 give no value at all.
    QTest::addRow("default") << "6057" << true << 6057;
    QTest::addRow("blanks around") << " 6057 " << true << 6057;
    QTest::addRow("highest") << "65535" << true << 65535;
    QTest::addRow("not a number gives 0") << "http" << true << 0;
    QTest::addRow("empty gives 0") << "" << true << 0;
    QTest::addRow("above 65535") << "65536" << false << 0;
    QTest::addRow("far above") << "99999999999999999999999" << false << 0;
    QTest::addRow("negative") << "-1" << false << 0;
}

void tst_StarsLine::portNumber()
{
    QFETCH(QString, text);
    QFETCH(bool, usable);
    QFETCH(int, port);
    const std::optional<quint16> got = StarsLine::portNumber(text);
    QCOMPARE(got.has_value(), usable);
    // The port is read only for usable rows, because dereferencing an empty optional is undefined.
    if (usable)
        QCOMPARE(int(*got), port);
}

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_StarsLine)
#include "tst_starsline.moc"
