/*
 * Tests AMsg's parsing of one text line into header, body, sender and receiver names, message kind
 * and parameters. A default record is checked for emptiness, then a table of valid and invalid
 * lines goes through parse and every field is compared. A last test parses a valid line and then a
 * bad one, to show that nothing of the first survives. The rows pin the splitting rules: CR and LF
 * are dropped anywhere, the header ends at the first white space, names split at the first '>' and
 * each side splits into node and channel at its first '.', and a leading '@' or '_' sets the kind.
 */
#include "amsg.h"

#include <QTest>

class tst_AMsg : public QObject
{
    Q_OBJECT

private slots:
    void freshRecord();
    void parse_data();
    void parse();
    void parseResetsEarlierContent();
};

void tst_AMsg::freshRecord()
{
    const AMsg m;
    QVERIFY(!m.valid);
    QVERIFY(m.line.isEmpty() && m.header.isEmpty() && m.body.isEmpty());
    QVERIFY(m.from.isEmpty() && m.to.isEmpty() && m.fromFull.isEmpty() && m.toFull.isEmpty());
    QVERIFY(m.msg.isEmpty() && m.firstParam.isEmpty() && m.paramText.isEmpty());
    QVERIFY(m.params.isEmpty());
    QCOMPARE(m.type, int(NoType));
}

void tst_AMsg::parse_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("body");
    // from, to, fromNode, fromCh, fromFull, toNode, toCh, toFull
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<QString>("paramText");

    // Expected parameters for rows whose body holds no parameter.
    const QStringList none;
    QTest::addRow("answer with one parameter")
            << "System>Orvex @listnodes Zoltrec" << true << "System>Orvex @listnodes Zoltrec"
            << "System>Orvex" << " @listnodes Zoltrec"
            << QStringList{"System", "Orvex", "System", "", "System", "Orvex", "", "Orvex"}
            << "listnodes" << int(Ans) << QStringList{"Zoltrec"} << " Zoltrec";
    QTest::addRow("event from a channel")
            << "Zoltrec.remote>Orvex _EvStartMeas" << true << "Zoltrec.remote>Orvex _EvStartMeas"
            << "Zoltrec.remote>Orvex" << " _EvStartMeas"
            << QStringList{"Zoltrec.remote", "Orvex", "Zoltrec", "remote", "Zoltrec.remote",
                           "Orvex", "", "Orvex"}
            << "EvStartMeas" << int(Event) << none << "";
    // A body of just one blank is enough for a valid line; with no message name the kind is Ask.
    QTest::addRow("header and one trailing blank")
            << "Zoltrec>Orvex " << true << "Zoltrec>Orvex " << "Zoltrec>Orvex" << " "
            << QStringList{"Zoltrec", "Orvex", "Zoltrec", "", "Zoltrec", "Orvex", "", "Orvex"}
            << "" << int(Ask) << none << "";
    // The blank after the message name leads to one empty parameter, not none.
    QTest::addRow("trailing blank gives an empty parameter")
            << "Zoltrec>Orvex @IsBusy " << true << "Zoltrec>Orvex @IsBusy " << "Zoltrec>Orvex"
            << " @IsBusy "
            << QStringList{"Zoltrec", "Orvex", "Zoltrec", "", "Zoltrec", "Orvex", "", "Orvex"}
            << "IsBusy" << int(Ans) << QStringList{""} << " ";
    // Only the first '>' separates, so the receiver keeps the second one.
    QTest::addRow("second > belongs to the receiver")
            << "a>b>c Hello" << true << "a>b>c Hello" << "a>b>c" << " Hello"
            << QStringList{"a", "b>c", "a", "", "a", "b>c", "", "b>c"}
            << "Hello" << int(Ask) << none << "";
    // Node and channel split at the first '.', so the rest of the points stay in the channel.
    QTest::addRow("channel to channel, points in channels")
            << "Zoltrec.remote.x>Orvex.a.b SetE 1 2" << true << "Zoltrec.remote.x>Orvex.a.b SetE 1 2"
            << "Zoltrec.remote.x>Orvex.a.b" << " SetE 1 2"
            << QStringList{"Zoltrec.remote.x", "Orvex.a.b", "Zoltrec", "remote.x",
                           "Zoltrec.remote.x", "Orvex", "a.b", "Orvex.a.b"}
            << "SetE" << int(Ask) << QStringList{"1", "2"} << " 1 2";
    // CR is removed even inside the header and inside a parameter, which joins "1" and "2" into
    // "12".
    QTest::addRow("CR LF and stray CR removed")
            << "Zoltrec>Or\rvex GetBlockNum 1\r2\r\n" << true << "Zoltrec>Orvex GetBlockNum 12"
            << "Zoltrec>Orvex" << " GetBlockNum 12"
            << QStringList{"Zoltrec", "Orvex", "Zoltrec", "", "Zoltrec", "Orvex", "", "Orvex"}
            << "GetBlockNum" << int(Ask) << QStringList{"12"} << " 12";
    // Leading white space is kept in line but not in header. paramText keeps the separators after
    // the message name as written, while params splits on runs of blanks and tabs.
    QTest::addRow("tabs and runs of blanks, leading white space")
            << " \tZoltrec>Orvex\t_EvEndMeas   a\t\tb" << true << " \tZoltrec>Orvex\t_EvEndMeas   a\t\tb"
            << "Zoltrec>Orvex" << "\t_EvEndMeas   a\t\tb"
            << QStringList{"Zoltrec", "Orvex", "Zoltrec", "", "Zoltrec", "Orvex", "", "Orvex"}
            << "EvEndMeas" << int(Event) << QStringList{"a", "b"} << "   a\t\tb";
    // paramText keeps the quotes. In params, the quoted "" becomes an empty parameter.
    QTest::addRow("quoted parameters keep blanks, lose quotes")
            << "Zoltrec>Orvex SetFile \"a b.dat\" \"\" x" << true
            << "Zoltrec>Orvex SetFile \"a b.dat\" \"\" x" << "Zoltrec>Orvex"
            << " SetFile \"a b.dat\" \"\" x"
            << QStringList{"Zoltrec", "Orvex", "Zoltrec", "", "Zoltrec", "Orvex", "", "Orvex"}
            << "SetFile" << int(Ask) << QStringList{"a b.dat", "", "x"} << " \"a b.dat\" \"\" x";
    QTest::addRow("unclosed quote takes the rest")
            << "Zoltrec>Orvex SetComment \"open end" << true << "Zoltrec>Orvex SetComment \"open end"
            << "Zoltrec>Orvex" << " SetComment \"open end"
            << QStringList{"Zoltrec", "Orvex", "Zoltrec", "", "Zoltrec", "Orvex", "", "Orvex"}
            << "SetComment" << int(Ask) << QStringList{"open end"} << " \"open end";
    // '@' makes this an answer, and the '_' after it stays in the message name.
    QTest::addRow("only the first prefix character is removed")
            << "Zoltrec>Orvex @_x" << true << "Zoltrec>Orvex @_x" << "Zoltrec>Orvex" << " @_x"
            << QStringList{"Zoltrec", "Orvex", "Zoltrec", "", "Zoltrec", "Orvex", "", "Orvex"}
            << "_x" << int(Ans) << none << "";
    QTest::addRow("bare event prefix")
            << "Zoltrec>Orvex _" << true << "Zoltrec>Orvex _" << "Zoltrec>Orvex" << " _"
            << QStringList{"Zoltrec", "Orvex", "Zoltrec", "", "Zoltrec", "Orvex", "", "Orvex"}
            << "" << int(Event) << none << "";
    // An empty sender still parses as valid, with every sender field empty.
    QTest::addRow("empty sender")
            << ">Orvex Hello" << true << ">Orvex Hello" << ">Orvex" << " Hello"
            << QStringList{"", "Orvex", "", "", "", "Orvex", "", "Orvex"}
            << "Hello" << int(Ask) << none << "";
    // The quotes around the header are dropped from header but kept in line.
    QTest::addRow("quoted header")
            << "\"Zoltrec>Orvex\" Hello" << true << "\"Zoltrec>Orvex\" Hello" << "Zoltrec>Orvex"
            << " Hello"
            << QStringList{"Zoltrec", "Orvex", "Zoltrec", "", "Zoltrec", "Orvex", "", "Orvex"}
            << "Hello" << int(Ask) << none << "";

    // Eight empty strings, one for each name field, which stay empty on every invalid line.
    const QStringList empty8(8);
    // The '>' that counts must be in the header; one in the body does not make the line valid.
    // Line, header and body are still filled.
    QTest::addRow("no > in the header") << "ZoltrecOrvex Hello a>b" << false << "ZoltrecOrvex Hello a>b"
                                        << "ZoltrecOrvex" << " Hello a>b" << empty8 << ""
                                        << int(NoType) << none << "";
    QTest::addRow("nothing after the header") << "Zoltrec>Orvex" << false << "Zoltrec>Orvex"
                                              << "Zoltrec>Orvex" << "" << empty8 << ""
                                              << int(NoType) << none << "";
    // Once CR and LF are removed, nothing follows the header, so this fails like the row above.
    QTest::addRow("header then LF only") << "Zoltrec>Orvex\r\n" << false << "Zoltrec>Orvex"
                                         << "Zoltrec>Orvex" << "" << empty8 << "" << int(NoType)
                                         << none << "";
    QTest::addRow("empty line") << "" << false << "" << "" << "" << empty8 << "" << int(NoType)
                                << none << "";
    // The raw line is kept, but the header is empty.
    QTest::addRow("white space only") << "  \t " << false << "  \t " << "" << "" << empty8 << ""
                                      << int(NoType) << none << "";
}

void tst_AMsg::parse()
{
    QFETCH(QString, input);
    QFETCH(bool, valid);
    QFETCH(QString, line);
    QFETCH(QString, header);
    QFETCH(QString, body);
    QFETCH(QStringList, names);
    QFETCH(QString, msg);
    QFETCH(int, type);
    QFETCH(QStringList, params);
    QFETCH(QString, paramText);

    AMsg m;
    // parse's result and the valid field must agree.
    QCOMPARE(m.parse(input), valid);
    QCOMPARE(m.valid, valid);
    QCOMPARE(m.line, line);
    // Checked apart from the table, so a row whose expected line wrongly held CR or LF would still
    // fail.
    QVERIFY2(!m.line.contains(QLatin1Char('\r')) && !m.line.contains(QLatin1Char('\n')),
             "CR and LF never reach the record");
    QCOMPARE(m.header, header);
    QCOMPARE(m.body, body);
    const QStringList got{m.from, m.to, m.fromNode, m.fromCh,
                          m.fromFull, m.toNode, m.toCh, m.toFull};
    QCOMPARE(got, names);
    QCOMPARE(m.msg, msg);
    QCOMPARE(m.type, type);
    QCOMPARE(m.params, params);
    // value(0) gives an empty string when there are no parameters, so firstParam must then be
    // empty.
    QCOMPARE(m.firstParam, params.value(0));
    QCOMPARE(m.paramText, paramText);
    // Parsing never sets id in any of these rows.
    QCOMPARE(m.id, NotFoundId);
}

void tst_AMsg::parseResetsEarlierContent()
{
    AMsg m;
    QVERIFY(m.parse(QStringLiteral("Zoltrec.remote>Orvex.ch @GetBlockNum 5 6")));
    // "garbage" has no '>', so parse fails, and the fields filled by the first line must be
    // cleared.
    QVERIFY(!m.parse(QStringLiteral("garbage")));
    QCOMPARE(m.type, int(NoType));
    QVERIFY2(m.from.isEmpty() && m.fromFull.isEmpty() && m.toFull.isEmpty() && m.msg.isEmpty()
                     && m.params.isEmpty() && m.firstParam.isEmpty(),
             "an invalid line must not keep fields of the previous one");
}

QTEST_GUILESS_MAIN(tst_AMsg)
#include "tst_amsg.moc"
