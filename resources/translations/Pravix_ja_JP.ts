<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>BeamWatch</name>
    <message>
        <source>The ring current node %1 left the STARS server; the beam counts as present.</source>
        <translation>リング電流のノード %1 が STARS サーバーから離れました。ビームはあるものとみなします。</translation>
    </message>
    <message>
        <source>The ring current node %1 is not on the STARS server (%2); the beam counts as present.</source>
        <translation>リング電流のノード %1 が STARS サーバーにありません (%2)。ビームはあるものとみなします。</translation>
    </message>
    <message>
        <source>The ring current node %1 is not on the STARS server; the beam counts as present.</source>
        <translation>リング電流のノード %1 が STARS サーバーにありません。ビームはあるものとみなします。</translation>
    </message>
    <message>
        <source>The ring current node %1 has been away for %2 s during the hold; the run goes on without it.</source>
        <translation>リング電流のノード %1 が待機中に %2 秒間不在でした。ノードなしで実行を続けます。</translation>
    </message>
    <message>
        <source>The ring current node %1 is away during the hold; the run holds until it is back and the current has settled, or for %2 s.</source>
        <translation>リング電流のノード %1 が待機中に不在です。ノードが戻り電流が安定するまで、最長 %2 秒待機します。</translation>
    </message>
</context>
<context>
    <name>Body</name>
    <message>
        <source>Pravix</source>
        <translation>Pravix</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>開始</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>再開</translation>
    </message>
    <message>
        <source>This(here)</source>
        <translation>現測定(途中から)</translation>
    </message>
    <message>
        <source>This(Begin)</source>
        <translation>現測定(最初から)</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>次の測定</translation>
    </message>
    <message>
        <source>Select Schedule (CSV)</source>
        <translation>スケジュール選択 (CSV)</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>読込</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Clear on Load</source>
        <translation>読込時にクリア</translation>
    </message>
    <message>
        <source>Check</source>
        <translation>チェック</translation>
    </message>
    <message>
        <source>Edit Line</source>
        <translation>行編集</translation>
    </message>
    <message>
        <source>New Top</source>
        <translation>先頭に追加</translation>
    </message>
    <message>
        <source>New Bottom</source>
        <translation>末尾に追加</translation>
    </message>
    <message>
        <source>Show Cut Buffer</source>
        <translation>カットバッファ表示</translation>
    </message>
    <message>
        <source>Come Back at Bottom</source>
        <translation>末尾に戻す</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>クリア</translation>
    </message>
    <message>
        <source>Show Log</source>
        <translation>ログ表示</translation>
    </message>
    <message>
        <source>Show Stars Stat</source>
        <translation>Stars 状態表示</translation>
    </message>
    <message>
        <source>Show Stars Log.</source>
        <translation>Stars ログ表示</translation>
    </message>
    <message>
        <source>Show Exec. Stat.</source>
        <translation>実行状態表示</translation>
    </message>
    <message>
        <source>Pravix / Cut Buffer</source>
        <translation>Pravix / カットバッファ</translation>
    </message>
    <message>
        <source>Select Meas. Schedule</source>
        <translation>測定スケジュールの選択</translation>
    </message>
    <message>
        <source>csv (*.csv)</source>
        <translation>CSV ファイル (*.csv)</translation>
    </message>
    <message>
        <source>Cannot save the schedule to [%1]; the file is unchanged.</source>
        <translation>スケジュールを [%1] に保存できません。ファイルは変更されていません。</translation>
    </message>
    <message>
        <source>Cannot read the schedule [%1]</source>
        <translation>スケジュール [%1] を読み込めません</translation>
    </message>
    <message>
        <source>Entry %1: %2</source>
        <translation>項目 %1: %2</translation>
    </message>
    <message numerus="yes">
        <source>Check: no errors in %n entries</source>
        <translation>
            <numerusform>チェック: エラーなし (%n 項目)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Check: %n entries with errors: %1</source>
        <translation>
            <numerusform>チェック: エラーのある項目 %n 件: %1</numerusform>
        </translation>
    </message>
    <message>
        <source>Entries done out of the entries to run</source>
        <translation>実行する項目のうち終わった数</translation>
    </message>
    <message>
        <source>Estimated end of the run, corrected as the run goes on</source>
        <translation>実行の終了予定 (進み具合に応じて補正)</translation>
    </message>
    <message>
        <source>The next time the operator is needed at the hutch</source>
        <translation>次にオペレーターがハッチに必要になる時刻</translation>
    </message>
    <message>
        <source>When the run ends and when the operator is needed</source>
        <translation>実行の終了時刻とオペレーターが必要な時刻</translation>
    </message>
    <message>
        <source>Plan</source>
        <translation>計画</translation>
    </message>
    <message>
        <source>Past runs, their entries, prompts and transcripts</source>
        <translation>過去の実行、その項目、確認と通信記録</translation>
    </message>
    <message>
        <source>History</source>
        <translation>履歴</translation>
    </message>
    <message>
        <source>any (*)</source>
        <translation>すべてのファイル (*)</translation>
    </message>
    <message>
        <source>Entry %1: its Holder No. starts with &quot;#&quot;; the line is written, but loading the file will skip it as a comment.</source>
        <translation>項目 %1: ホルダー番号が「#」で始まります。行は書き込まれますが、読み込み時にはコメントとして読み飛ばされます。</translation>
    </message>
    <message>
        <source>The schedule [%1] is not UTF-8; it was read as Latin-1.</source>
        <translation>スケジュール [%1] は UTF-8 ではないため、Latin-1 として読み込みました。</translation>
    </message>
    <message numerus="yes">
        <source>The check found %n error(s) in the schedule (see the check window). Start anyway?</source>
        <translation>
            <numerusform>チェックでスケジュールに %n 件のエラーが見つかりました (チェックウィンドウを参照)。それでも開始しますか?</numerusform>
        </translation>
    </message>
    <message>
        <source>End ~ %1</source>
        <translation>終了予定 ~ %1</translation>
    </message>
    <message>
        <source>Operator needed ~ %1 at entry %2: %3</source>
        <translation>オペレーター作業 ~ %1 項目 %2: %3</translation>
    </message>
    <message>
        <source>Save Meas. Schedule</source>
        <translation>測定スケジュールの保存</translation>
    </message>
    <message>
        <source>A run is in progress (entry %1, stage %2). Stop it and quit?</source>
        <translation>実行中です (項目 %1、段階 %2)。停止して終了しますか?</translation>
    </message>
    <message>
        <source>The schedule has edits that are not saved.</source>
        <translation>スケジュールに保存していない変更があります。</translation>
    </message>
    <message>
        <source>%1 Start anyway?</source>
        <translation>%1 それでも開始しますか?</translation>
    </message>
    <message>
        <source>Entry %1 was interrupted at stage %2: Resume measures it again from its beginning</source>
        <translation>項目 %1 は段階 %2 で中断されました: Resume するとこの項目を最初から測定し直します</translation>
    </message>
    <message>
        <source>. The stop commands were sent to the measurement program.</source>
        <translation>。停止コマンドを測定プログラムに送りました。</translation>
    </message>
    <message>
        <source>. The measurement program was told nothing: its scan goes on.</source>
        <translation>。測定プログラムには何も伝えていないため、そのスキャンは続いています。</translation>
    </message>
    <message>
        <source>now</source>
        <translation>今すぐ</translation>
    </message>
    <message>
        <source>The spectrum of the selected entry, or of the last one checked as the run goes on</source>
        <translation>選択した項目、または実行中に最後にチェックした項目のスペクトル</translation>
    </message>
    <message>
        <source>Spectrum</source>
        <translation>スペクトル</translation>
    </message>
    <message>
        <source>stage %1</source>
        <translation>段階 %1</translation>
    </message>
    <message>
        <source>%1, stage %2</source>
        <translation>%1、段階 %2</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>an unsaved schedule</source>
        <translation>保存されていないスケジュール</translation>
    </message>
    <message>
        <source>The run of %1 was interrupted at entry %2 at %3. Resume it from the beginning of entry %4?</source>
        <translation>%1 の実行は項目 %2 で %3 に中断されました。項目 %4 の最初から再開しますか?</translation>
    </message>
    <message>
        <source>Load only</source>
        <translation>読込のみ</translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation>無視</translation>
    </message>
    <message>
        <source>%1 The run resumes at entry %2 once it is there.</source>
        <translation>%1 接続され次第、項目 %2 から実行を再開します。</translation>
    </message>
    <message>
        <source>The schedule [%1] is no longer there; the run&apos;s schedule as stored in the record is used.</source>
        <translation>スケジュール [%1] がありません。記録に保存された実行時のスケジュールを使います。</translation>
    </message>
    <message>
        <source>The schedule [%1] has changed since the run; the run&apos;s schedule as stored in the record is used.</source>
        <translation>スケジュール [%1] は実行後に変更されています。記録に保存された実行時のスケジュールを使います。</translation>
    </message>
    <message>
        <source>The run of %1 was interrupted at entry %2, and it cannot be resumed:</source>
        <translation>%1 の実行は項目 %2 で中断しましたが、再開できません:</translation>
    </message>
    <message>
        <source>The list changed since the order was suggested: suggest it again.</source>
        <translation>順序の提案後にリストが変わりました。もう一度提案させてください。</translation>
    </message>
    <message>
        <source>The list is in the suggested order; Undo in the plan window brings the old order back.</source>
        <translation>リストは提案された順序になりました。プランウィンドウの「元に戻す」で元の順序に戻せます。</translation>
    </message>
    <message>
        <source>The list changed since the order was accepted: the old order cannot be brought back.</source>
        <translation>順序の採用後にリストが変わりました。元の順序には戻せません。</translation>
    </message>
    <message>
        <source>The list is back in its old order.</source>
        <translation>リストを元の順序に戻しました。</translation>
    </message>
</context>
<context>
    <name>CheckView</name>
    <message>
        <source>Schedule Check</source>
        <translation>スケジュールチェック</translation>
    </message>
    <message>
        <source>Severity</source>
        <translation>重大度</translation>
    </message>
    <message>
        <source>No.</source>
        <translation>番号</translation>
    </message>
    <message>
        <source>Finding</source>
        <translation>指摘</translation>
    </message>
    <message>
        <source>No problems found.</source>
        <translation>問題は見つかりませんでした。</translation>
    </message>
    <message>
        <source>%1, %2</source>
        <translation>%1、%2</translation>
    </message>
    <message numerus="yes">
        <source>%n error(s)</source>
        <translation>
            <numerusform>エラー %n 件</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n warning(s)</source>
        <translation>
            <numerusform>警告 %n 件</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>Cli</name>
    <message>
        <source>unexpected argument [%1]</source>
        <translation>unexpected argument [%1]</translation>
    </message>
    <message>
        <source>%1 and %2 cannot be used together</source>
        <translation>%1 and %2 cannot be used together</translation>
    </message>
    <message>
        <source>%1 needs a schedule file</source>
        <translation>%1 needs a schedule file</translation>
    </message>
    <message>
        <source>--from needs an entry number from 1, not [%1]</source>
        <translation>--from needs an entry number from 1, not [%1]</translation>
    </message>
    <message>
        <source>--format is text, csv or json, not [%1]</source>
        <translation>--format is text, csv or json, not [%1]</translation>
    </message>
    <message>
        <source>--start needs a time as 2024-05-01T09:30:00, not [%1]</source>
        <translation>--start needs a time as 2024-05-01T09:30:00, not [%1]</translation>
    </message>
    <message>
        <source>--time-scale needs a number of 0 or more, not [%1]</source>
        <translation>--time-scale needs a number of 0 or more, not [%1]</translation>
    </message>
    <message>
        <source>unknown option %1</source>
        <translation>unknown option %1</translation>
    </message>
    <message>
        <source>%1 goes with %2 only</source>
        <translation>%1 goes with %2 only</translation>
    </message>
    <message>
        <source>pravix: the X-ray table %1 cannot be loaded</source>
        <translation>pravix: the X-ray table %1 cannot be loaded</translation>
    </message>
    <message>
        <source>pravix: cannot read the schedule [%1]</source>
        <translation>pravix: cannot read the schedule [%1]</translation>
    </message>
    <message>
        <source>pravix: the schedule [%1] is not UTF-8; it was read as Latin-1.</source>
        <translation>pravix: the schedule [%1] is not UTF-8; it was read as Latin-1.</translation>
    </message>
    <message>
        <source>%1 checked: %2, %3</source>
        <translation>%1 checked: %2, %3</translation>
    </message>
    <message>
        <source>1 entry</source>
        <translation>1 entry</translation>
    </message>
    <message>
        <source>%1 entries</source>
        <translation>%1 entries</translation>
    </message>
    <message>
        <source>1 error</source>
        <translation>1 error</translation>
    </message>
    <message>
        <source>%1 errors</source>
        <translation>%1 errors</translation>
    </message>
    <message>
        <source>1 warning</source>
        <translation>1 warning</translation>
    </message>
    <message>
        <source>%1 warnings</source>
        <translation>%1 warnings</translation>
    </message>
    <message>
        <source>pravix: --from %1: the schedule has %2 entries</source>
        <translation>pravix: --from %1: the schedule has %2 entries</translation>
    </message>
    <message>
        <source>pravix: %1 failed to start: not found (looked at %2)</source>
        <translation>pravix: %1 failed to start: not found (looked at %2)</translation>
    </message>
    <message>
        <source>--last needs a number of runs from 1, not [%1]</source>
        <translation>--last needs a number of runs from 1, not [%1]</translation>
    </message>
    <message>
        <source>--history needs a database file</source>
        <translation>--history needs a database file</translation>
    </message>
    <message>
        <source>pravix: cannot read configuration %1</source>
        <translation>pravix: cannot read configuration %1</translation>
    </message>
    <message>
        <source>pravix: no configuration was found (no %1 in %2), so the option tables are empty and no entry can be checked or run. Name the configuration with -c FILE.</source>
        <translation>pravix: no configuration was found (no %1 in %2), so the option tables are empty and no entry can be checked or run. Name the configuration with -c FILE.</translation>
    </message>
    <message>
        <source>pravix: %1 of the planned entries have errors (pravix --check %2 lists them)</source>
        <translation>pravix: %1 of the planned entries have errors (pravix --check %2 lists them)</translation>
    </message>
    <message>
        <source>The check found %1 error(s); the window would ask &quot;Start anyway?&quot;, and the rehearsal answers yes: the entries run as they are.</source>
        <translation>The check found %1 error(s); the window would ask &quot;Start anyway?&quot;, and the rehearsal answers yes: the entries run as they are.</translation>
    </message>
    <message>
        <source>%1 needs a number of simulated seconds, not [%2]</source>
        <translation>%1 にはシミュレーション上の秒数が必要です ([%2] ではなく)</translation>
    </message>
    <message>
        <source>--down-for goes with --beam-dump-at</source>
        <translation>--down-for は --beam-dump-at と一緒に使います</translation>
    </message>
    <message>
        <source>pravix: [%1] is not a schedule: %2 lines up to line %3 are not entries; reading stopped there.</source>
        <translation>pravix: [%1] is not a schedule: %2 lines up to line %3 are not entries; reading stopped there.</translation>
    </message>
    <message>
        <source>… and %1 more like: %2</source>
        <translation>… and %1 more like: %2</translation>
    </message>
    <message>
        <source>Usage:
  pravix [-c FILE] [-e] [-root DIR]            the window, as always
  pravix --check FILE.csv                      pre-flight check of a schedule
  pravix --plan FILE.csv [--from N] [--start TIME] [--format text|csv|json]
                 [--leave hh:mm] [--returns hh:mm]
                 [--optimize [--pin 3-5,9-10] [--keep-holder-order] [--write OUT.csv]]
                                               the run plan
  pravix --rehearse FILE.csv [--time-scale S] [--history DB] [--leave hh:mm]
                 [--beam-dump-at S [--down-for S]] [--target-restart-at S]
                                               a run against a simulated beamline
  pravix --quality FILE.dat [--element EL --edge ED] [--mode trans|fluo] [--format text|json]
                                               the check of one data file (--quality --help)
  pravix --watch [--node NAME --key FILE]     follow a running Pravix over STARS
  pravix --history [--last N] [--format text|csv|json]
                                               recent runs of the run record
  pravix --help                                this text

Tools (no display needed; they read the configuration as the window does):
  --check FILE.csv     One finding per line: entry number (from 1), severity, text.
                       Exit code 0: no errors, 1: errors, 2: the file or the
                       configuration cannot be read.
  --plan FILE.csv      Per entry its estimated start and end, its prompts and moves,
                       and the check&apos;s errors; then the total and the end. Exit code
                       0, 1 when planned entries have errors, 2 when the file or the
                       configuration cannot be read.
    --from N           plan from entry N (from 1; default 1)
    --start TIME       start time, ISO 8601 as 2024-05-01T09:30:00 (default now)
    --format F         text (default), csv or json
    --leave hh:mm      when the operator leaves (default OPERATOR_LEAVES): the first
                       prompt after it is named, and the end includes the wait
    --returns hh:mm    when someone is back (default OPERATOR_RETURNS, 08:30)
    --optimize         the ticked entries in the order that needs the operator least
                       after they leave, then least in total, then takes the least
                       time; the entries keep their numbers, the two orders are compared
    --pin RUNS         runs of entries that stay together and in order (3-5,9-10)
    --keep-holder-order  each holder&apos;s entries keep their order
    --write OUT.csv    write the schedule in the suggested order, every field as it was
  --rehearse FILE.csv  Starts stars-server and sim-target on loopback (a free port,
                       fresh keys in a temporary folder), runs the schedule with every
                       prompt acknowledged, prints the commands the measurement
                       program received and a summary. Exit code 0: finished, 1: stopped
                       with an error, 2: the file or the helpers failed.
    --time-scale S     factor on the simulated durations (default 0: no waiting)
    --history DB       record the rehearsal into this history database (default:
                       not recorded)
    --beam-dump-at S   sim-ring loses the beam S simulated seconds after it started,
                       and the run follows it (BEAM_CURRENT)
    --down-for S       simulated seconds the beam stays lost (default 60)
    --leave hh:mm      count the prompts the run met after this time (simulated), for
                       the order given and for the suggested one (--start sets the start)
    --target-restart-at S  sim-target is killed and started again at S simulated
                       seconds of the run, under RETAKE_ON_TARGET_RESTART
                       The helpers are taken from PRAVIX_STARS_SERVER and
                       PRAVIX_SIM_TARGET, else from next to this program&apos;s build
                       (tools/stars-server/stars-server, tools/sim-target/sim-target),
                       else from PATH.
  --watch              Logs in as its own node (--node/--key, else WATCH_NODE and
                       WATCH_KEY), follows NAME_ON_STARS and prints its run events
                       (PUBLISH_RUN_STATE 1) with time stamps. Exit code 0: the run
                       finished, 1: stopped or error, 2: arguments or login, 3: Pravix
                       is gone (left the server, or no heartbeat for 3 x HEARTBEAT_S).
  --history            The last runs, newest first: outcome, entries done of total,
                       failed entries and their reasons. Exit code 0, or 2 when
                       the record cannot be read.
    --last N           how many runs (default 20)

Options of the window and the tools:
  -c FILE, -config FILE  configuration file (default config.cfg; -config wins)
  -e                     English texts (without the Japanese catalogue)
  -root DIR              start directory of the file choosers (window only)
</source>
        <translation>使い方:
  pravix [-c FILE] [-e] [-root DIR]            ウィンドウ (通常の起動)
  pravix --check FILE.csv                      スケジュールの事前チェック
  pravix --plan FILE.csv [--from N] [--start TIME] [--format text|csv|json]
                 [--leave hh:mm] [--returns hh:mm]
                 [--optimize [--pin 3-5,9-10] [--keep-holder-order] [--write OUT.csv]]
                                               測定計画
  pravix --rehearse FILE.csv [--time-scale S] [--history DB] [--leave hh:mm]
                 [--beam-dump-at S [--down-for S]] [--target-restart-at S]
                                               模擬ビームラインでの予行
  pravix --quality FILE.dat [--element EL --edge ED] [--mode trans|fluo] [--format text|json]
                                               データファイル 1 つのチェック (--quality --help)
  pravix --watch [--node NAME --key FILE]     実行中の Pravix を STARS 経由で追跡
  pravix --history [--last N] [--format text|csv|json]
                                               実行記録にある最近の実行
  pravix --help                                この説明

ツール (画面不要。設定はウィンドウと同じように読みます):
  --check FILE.csv     1 行に 1 件の指摘: 項目番号 (1 から)、重大度、内容。
                       終了コード 0: エラーなし、1: エラーあり、2: ファイルまたは
                       設定を読めない。
  --plan FILE.csv      項目ごとの開始・終了の見込み、指示と移動、チェックの
                       エラー、続いて合計と終了時刻。終了コード 0、計画した項目に
                       エラーがあるときは 1、ファイルまたは設定を読めないときは
                       2。
    --from N           項目 N から計画 (1 から。既定 1)
    --start TIME       開始時刻、ISO 8601 で 2024-05-01T09:30:00 のように (既定: 現在)
    --format F         text (既定)、csv または json
    --leave hh:mm      オペレーターが離れる時刻 (既定 OPERATOR_LEAVES): その後の最初の
                       指示を示し、終了時刻に人を待つ時間を含める
    --returns hh:mm    誰かが戻る時刻 (既定 OPERATOR_RETURNS、08:30)
    --optimize         チェックした項目を、離れた後の指示が最も少なく、次に指示の総数が
                       最も少なく、次に時間が最も短い順序に並べる。項目番号はそのままで、
                       二つの順序を比較
    --pin RUNS         まとめて順序どおりに測る項目の範囲 (3-5,9-10)
    --keep-holder-order  ホルダーごとの項目の順序を保つ
    --write OUT.csv    提案された順序のスケジュールを書き出す (各フィールドはそのまま)
  --rehearse FILE.csv  stars-server と sim-target をループバックで起動し (空きポート、
                       一時フォルダに新しい鍵)、すべての指示に自動で応答して
                       スケジュールを実行し、測定プログラムが受け取った
                       コマンドと要約を表示。終了コード 0: 完了、1: エラーで
                       停止、2: ファイルまたは補助プログラムの失敗。
    --time-scale S     模擬所要時間に掛ける係数 (既定 0: 待たない)
    --history DB       予行をこの履歴データベースに記録 (既定:
                       記録しない)
    --beam-dump-at S   sim-ring が起動から模擬 S 秒後にビームを失い、実行は
                       それに従う (BEAM_CURRENT)
    --down-for S       ビームが失われている模擬秒数 (既定 60)
    --leave hh:mm      この時刻 (模擬時間) 以降に出た指示を、与えた順序と提案された
                       順序の両方について数える (--start で開始時刻を指定)
    --target-restart-at S  実行の模擬 S 秒で sim-target を強制終了して再起動
                       (RETAKE_ON_TARGET_RESTART のもとで)
                       補助プログラムは PRAVIX_STARS_SERVER と
                       PRAVIX_SIM_TARGET、なければこのプログラムのビルドの隣
                       (tools/stars-server/stars-server、tools/sim-target/sim-target)、
                       なければ PATH から探します。
  --watch              自身のノードとしてログインし (--node/--key、なければ WATCH_NODE と
                       WATCH_KEY)、NAME_ON_STARS を追って実行のイベント
                       (PUBLISH_RUN_STATE 1) を時刻付きで表示。終了コード 0: 実行が
                       完了、1: 停止またはエラー、2: 引数またはログイン、3: Pravix が
                       いなくなった (サーバーから抜けた、または 3 x HEARTBEAT_S の間ハートビートなし)。
  --history            最近の実行を新しい順に: 結果、全体のうち終わった項目数、
                       失敗した項目とその理由。終了コード 0、記録を読めない
                       ときは 2。
    --last N           表示する実行の数 (既定 20)

ウィンドウとツールのオプション:
  -c FILE, -config FILE  設定ファイル (既定 config.cfg。-config が優先)
  -e                     英語表示 (日本語カタログを使わない)
  -root DIR              ファイル選択の開始ディレクトリ (ウィンドウのみ)
</translation>
    </message>
    <message>
        <source>%1 needs a time of day as 23:00, not [%2]</source>
        <translation>%1 には 23:00 のような時刻が必要です ([%2] ではなく)</translation>
    </message>
    <message>
        <source>--pin needs runs of entry numbers as 3-5,9-10, not [%1]</source>
        <translation>--pin には 3-5,9-10 のような項目番号の範囲が必要です ([%1] ではなく)</translation>
    </message>
    <message>
        <source>--write needs a file</source>
        <translation>--write にはファイルが必要です</translation>
    </message>
    <message>
        <source>pravix: the schedule [%1] changed while it was read</source>
        <translation>pravix: スケジュール [%1] が読み込み中に変わりました</translation>
    </message>
    <message>
        <source>pravix: cannot write [%1]</source>
        <translation>pravix: [%1] に書き込めません</translation>
    </message>
    <message>
        <source>pravix: --pin: %1</source>
        <translation>pravix: --pin: %1</translation>
    </message>
    <message>
        <source>The suggested order (the entries are numbered in it below): %1</source>
        <translation>提案された順序 (以下の項目番号はこの順序のものです): %1</translation>
    </message>
    <message>
        <source>Prompts met after %1 (simulated time): %2 in the order given, %3 in the suggested order</source>
        <translation>%1 以降に出た指示 (模擬時間): 与えた順序で %2、提案された順序で %3</translation>
    </message>
    <message>
        <source>
Version, configuration and installed files:
  pravix --version       the version and the git commit this program was built from
  Configuration          the file named by -c FILE (or -config FILE) when given;
                         else the first that exists of ./config.cfg,
                         $XDG_CONFIG_HOME/pravix/config.cfg (~/.config/pravix/config.cfg
                         when unset) and /etc/pravix/config.cfg. The window&apos;s log says
                         which one was read.
  Helpers of --rehearse  stars-server, sim-target and sim-ring: PRAVIX_STARS_SERVER,
                         PRAVIX_SIM_TARGET and PRAVIX_SIM_RING when set; else next to
                         this program (a build&apos;s tools/NAME/NAME, or PREFIX/bin/NAME),
                         then PREFIX/lib/pravix/NAME; else from PATH.
  Examples               PREFIX/share/pravix/examples; from PREFIX/share/pravix:
                         pravix -c examples/config.cfg --rehearse examples/schedule.csv
</source>
        <translation>
バージョン、設定、インストールされたファイル:
  pravix --version       バージョンと、このプログラムをビルドした git コミット
  設定                   -c FILE (または -config FILE) があればそのファイル。
                         なければ ./config.cfg、
                         $XDG_CONFIG_HOME/pravix/config.cfg (未設定なら ~/.config/pravix/config.cfg)、
                         /etc/pravix/config.cfg のうち最初にあるもの。どれを読んだかは
                         ウィンドウのログに出ます。
  --rehearse の補助プログラム  stars-server、sim-target、sim-ring: PRAVIX_STARS_SERVER、
                         PRAVIX_SIM_TARGET、PRAVIX_SIM_RING があればそれ。なければ
                         このプログラムの隣 (ビルドの tools/NAME/NAME、または PREFIX/bin/NAME)、
                         次に PREFIX/lib/pravix/NAME、なければ PATH から。
  例                     PREFIX/share/pravix/examples。PREFIX/share/pravix で:
                         pravix -c examples/config.cfg --rehearse examples/schedule.csv
</translation>
    </message>
</context>
<context>
    <name>ConnectStat</name>
    <message>
        <source>Disconnected</source>
        <translation>未接続</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>接続</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>接続処理中</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>接続済み</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>切断</translation>
    </message>
</context>
<context>
    <name>DataCheck</name>
    <message>
        <source>good</source>
        <translation>良好</translation>
    </message>
    <message>
        <source>poor</source>
        <translation>要注意</translation>
    </message>
    <message>
        <source>bad</source>
        <translation>不良</translation>
    </message>
    <message>
        <source>missing</source>
        <translation>ファイルなし</translation>
    </message>
    <message>
        <source>unreadable</source>
        <translation>読めない</translation>
    </message>
    <message>
        <source>only %1 points with an energy: no spectrum</source>
        <translation>エネルギーのある点が %1 点しかありません: スペクトルなし</translation>
    </message>
    <message>
        <source>I0 fell at %1 points: beam lost?</source>
        <translation>I0 が %1 点で低下: ビームが失われた?</translation>
    </message>
    <message>
        <source>%1 glitches: monochromator?</source>
        <translation>グリッチ %1 点: 分光器?</translation>
    </message>
    <message>
        <source>only %1 usable points</source>
        <translation>使える点が %1 点しかありません</translation>
    </message>
    <message>
        <source>scan does not reach the edge at %1 eV</source>
        <translation>スキャンが %1 eV の吸収端に届いていません</translation>
    </message>
    <message>
        <source>too few points before the edge to fit the pre-edge</source>
        <translation>吸収端の前の点が少なすぎてプレエッジをフィットできません</translation>
    </message>
    <message>
        <source>too few points after the edge to fit the post-edge</source>
        <translation>吸収端の後の点が少なすぎてポストエッジをフィットできません</translation>
    </message>
    <message>
        <source>edge found %1 eV from %2: wrong element or edge?</source>
        <translation>吸収端が %2 から %1 eV の位置にあります: 元素か吸収端の誤り?</translation>
    </message>
    <message>
        <source>edge step %1: too small (dilute sample?)</source>
        <translation>エッジジャンプ %1: 小さすぎます (希薄な試料?)</translation>
    </message>
    <message>
        <source>noise %1 of the edge step: noisy</source>
        <translation>ノイズがエッジジャンプの %1: ノイズが多い</translation>
    </message>
    <message>
        <source>no crystal spacing in the file or the entry: no energies</source>
        <translation>ファイルにも測定にも結晶面間隔がありません: エネルギーなし</translation>
    </message>
    <message>
        <source>data file not found: %1</source>
        <translation>データファイルがありません: %1</translation>
    </message>
    <message>
        <source>data file unreadable: %1</source>
        <translation>データファイルを読めません: %1</translation>
    </message>
    <message>
        <source>no data file name</source>
        <translation>データファイル名がありません</translation>
    </message>
    <message>
        <source>no new data file appeared in %1 within %2 s</source>
        <translation>%2 秒以内に %1 に新しいデータファイルが現れませんでした</translation>
    </message>
    <message>
        <source>data file did not appear within %1 s: %2</source>
        <translation>%1 秒以内にデータファイルが現れませんでした: %2</translation>
    </message>
    <message>
        <source>the table&apos;s edge</source>
        <translation>表の吸収端</translation>
    </message>
    <message>
        <source>outside DATA_DIR</source>
        <translation>DATA_DIR の外にあります</translation>
    </message>
    <message>
        <source>not a number at line %1</source>
        <translation>%1 行目が数値ではありません</translation>
    </message>
</context>
<context>
    <name>DataCheckView</name>
    <message>
        <source>Data: %1</source>
        <translation>データ: %1</translation>
    </message>
    <message>
        <source>E0 %1 eV, edge step %2, noise %3, %4 dropouts, %5 glitches</source>
        <translation>E0 %1 eV、エッジジャンプ %2、ノイズ %3、I0 低下 %4 点、グリッチ %5 点</translation>
    </message>
    <message>
        <source>Click for the spectrum.</source>
        <translation>クリックでスペクトルを表示します。</translation>
    </message>
</context>
<context>
    <name>Exec</name>
    <message>
        <source>ICGases Changing.
The Target Edge is changing (from %1-%2 to %3-%4).
Do any action for that.
Then Click Ok.</source>
        <translation>IC ガスの交換が必要です。
吸収端が変わります (%1-%2 → %3-%4)。
必要な作業を行ってください。
終わったら OK を押してください。</translation>
    </message>
    <message>
        <source>Higher Order Cut Mirror Mode Should Change
from Mode %1(%2[eV]-%3[eV]) to Mode %4(%5[eV]-%6[eV]).
Do any action for that.
Then Click Ok.</source>
        <translation>高次光カットミラーのモードを変更してください
モード %1(%2[eV]-%3[eV]) → モード %4(%5[eV]-%6[eV])
必要な作業を行ってください。
終わったら OK を押してください。</translation>
    </message>
    <message>
        <source>Monochromator Mode Should Change
from Mode %1(%2[eV]-%3[eV]) to Mode %4(%5[eV]-%6[eV]).
Do any action for that.
Then Click Ok.</source>
        <translation>分光器のモードを変更してください
モード %1(%2[eV]-%3[eV]) → モード %4(%5[eV]-%6[eV])
必要な作業を行ってください。
終わったら OK を押してください。</translation>
    </message>
    <message>
        <source>ExecP = %1, Target Element is beyond the element table; the entry is not measured.</source>
        <translation>ExecP = %1, 対象元素が元素表の範囲外のため、この項目は測定しません。</translation>
    </message>
    <message>
        <source>Initialize</source>
        <translation>初期化</translation>
    </message>
    <message>
        <source>Selecting Edge</source>
        <translation>吸収端選択中</translation>
    </message>
    <message>
        <source>Move Mono. and S. Holder</source>
        <translation>分光器・試料ホルダー移動中</translation>
    </message>
    <message>
        <source>Selecting Quick/Step Mode</source>
        <translation>Quick/Step モード選択中</translation>
    </message>
    <message>
        <source>Setting File-Name / Comments</source>
        <translation>ファイル名・コメント設定中</translation>
    </message>
    <message>
        <source>Setting Block Params</source>
        <translation>ブロックパラメータ設定中</translation>
    </message>
    <message>
        <source>Setting Meas. Time</source>
        <translation>測定時間設定中</translation>
    </message>
    <message>
        <source>Measuring Dark</source>
        <translation>ダーク測定中</translation>
    </message>
    <message>
        <source>In Meas.</source>
        <translation>測定中</translation>
    </message>
    <message>
        <source>One Meas. End</source>
        <translation>1 測定終了</translation>
    </message>
    <message>
        <source>Not In Exec</source>
        <translation>停止中</translation>
    </message>
    <message>
        <source>ExecP = %1, Block definition file [%2] cannot be used (%3); the entry&apos;s own blocks are sent.</source>
        <translation>ExecP = %1, ブロック定義ファイル [%2] は使えません (%3)。項目自身のブロックを送ります。</translation>
    </message>
    <message>
        <source>scan</source>
        <translation>スキャン</translation>
    </message>
    <message>
        <source>dark measurement</source>
        <translation>ダーク測定</translation>
    </message>
    <message>
        <source>monochromator move</source>
        <translation>分光器の移動</translation>
    </message>
    <message>
        <source>sample holder move</source>
        <translation>試料ホルダーの移動</translation>
    </message>
    <message>
        <source>block count</source>
        <translation>ブロック数の問い合わせ</translation>
    </message>
    <message>
        <source>The measurement program left during %1: the end of that %2 may never come. Stop, then Resume with This(Begin) to measure the entry again.</source>
        <translation>%1 の間に測定プログラムが切断しました。その%2の終了は来ないかもしれません。Stop してから This(Begin) で Resume し、項目を測定し直してください。</translation>
    </message>
    <message>
        <source>The measurement program restarted during %1: the end of that %2 may never come. Stop, then Resume with This(Begin) to measure the entry again.</source>
        <translation>%1 の間に測定プログラムが再起動しました。その%2の終了は来ないかもしれません。Stop してから This(Begin) で Resume し、項目を測定し直してください。</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 秒</translation>
    </message>
    <message>
        <source>%1 min</source>
        <translation>%1 分</translation>
    </message>
    <message>
        <source>ExecP = %1, %2 holds a control character; nothing more of the entry is sent and the run stops.</source>
        <translation>ExecP = %1, %2 に制御文字が含まれています。この項目はこれ以上送らず、実行を停止します。</translation>
    </message>
    <message>
        <source>Entry %1 (%2), %3</source>
        <translation>項目 %1 (%2)、%3</translation>
    </message>
    <message>
        <source>%1: waiting %2 for the %3, but the measurement program is not connected: its event cannot arrive until it is back.</source>
        <translation>%1: %3を %2 待っていますが、測定プログラムが接続されていません。接続が戻るまでそのイベントは届きません。</translation>
    </message>
    <message>
        <source>%1: waiting %2, expected about %3</source>
        <translation>%1: %2 待機中 (予定は約 %3)</translation>
    </message>
    <message>
        <source>%1: waiting %2 for the %3; it may never end.</source>
        <translation>%1: %3を %2 待っています。終わらないかもしれません。</translation>
    </message>
    <message>
        <source>beam lost during the measurement</source>
        <translation>測定中にビームが失われました</translation>
    </message>
    <message>
        <source>ExecP = %1, measured again from its beginning (retake %2: %3)</source>
        <translation>ExecP = %1, 最初から測定し直します (再測定 %2: %3)</translation>
    </message>
    <message>
        <source>ExecP = %1, given up: %2</source>
        <translation>ExecP = %1, 断念しました: %2</translation>
    </message>
    <message>
        <source>Run finished at %1: %2 measured, %3 failed</source>
        <translation>%1 に実行終了: 測定 %2 件、失敗 %3 件</translation>
    </message>
    <message>
        <source> (entries %1)</source>
        <translation> (項目 %1)</translation>
    </message>
    <message>
        <source>the measurement program restarted</source>
        <translation>測定プログラムが再起動しました</translation>
    </message>
    <message>
        <source>bad data: %1</source>
        <translation>データ不良: %1</translation>
    </message>
    <message>
        <source>ExecP = %1, new Start = %2, old Start = %3</source>
        <translation>ExecP = %1, 新しい開始位置 = %2, 前の開始位置 = %3</translation>
    </message>
    <message>
        <source>ExecP = %1, new Holder = %2, old Holder = %3</source>
        <translation>ExecP = %1, 新しいホルダー = %2, 前のホルダー = %3</translation>
    </message>
    <message>
        <source>The measurement program left during %1: the end of that %2 will not come. Once the program is back, the entry is measured again from its beginning.</source>
        <translation>%1 の間に測定プログラムが離れました。その%2の終了は来ません。プログラムが戻り次第、この項目を最初から測定し直します。</translation>
    </message>
    <message>
        <source>The measurement program restarted during %1: the end of that %2 may never come. The entry is measured again from its beginning.</source>
        <translation>%1 の間に測定プログラムが再起動しました。その%2の終了は来ないかもしれません。この項目を最初から測定し直します。</translation>
    </message>
    <message>
        <source>the STARS server was lost</source>
        <translation>STARS サーバーとの接続が失われました</translation>
    </message>
    <message>
        <source>The connection to the STARS server was lost during %1: the end of that %2 may never come. Stop, then Resume with This(Begin) to measure the entry again.</source>
        <translation>%1 の間に STARS サーバーとの接続が失われました。その%2の終了は来ないかもしれません。停止してから「現測定(最初から)」で再開し、この項目を測定し直してください。</translation>
    </message>
    <message>
        <source>ExecP = %1, set-up kept: it was acknowledged and nothing has changed it since; no prompt</source>
        <translation>ExecP = %1, セットアップを維持します: 確認済みで、その後変更はありません。プロンプトは出しません</translation>
    </message>
    <message>
        <source>ExecP = %1, the entry&apos;s set-up changed since it was acknowledged; its prompts are asked again</source>
        <translation>ExecP = %1, 確認後に項目のセットアップが変更されました。プロンプトを再度出します</translation>
    </message>
    <message>
        <source>%1; set-up kept</source>
        <translation>%1; セットアップ維持</translation>
    </message>
    <message>
        <source>the measurement program left the STARS server</source>
        <translation>測定プログラムが STARS サーバーから離れました</translation>
    </message>
    <message>
        <source>the measurement program was busy: %1</source>
        <translation>測定プログラムが実行中でした: %1</translation>
    </message>
    <message>
        <source>it refused a command: %1</source>
        <translation>コマンドが拒否されました: %1</translation>
    </message>
    <message>
        <source>Entry %1 (%2): nothing is sent to the measurement program until the %3 it may still run has ended (%4): its end event, its answer that it is idle, or %5 s.</source>
        <translation>項目 %1 (%2): 実行中かもしれない%3が終わるまで測定プログラムには何も送りません (%4)。終了イベント、アイドルとの応答、または %5 秒を待ちます。</translation>
    </message>
    <message>
        <source>its end event came</source>
        <translation>終了イベントが届きました</translation>
    </message>
    <message>
        <source>Entry %1: neither an end event nor an idle answer within %2 s; the entry is measured again.</source>
        <translation>項目 %1: %2 秒以内に終了イベントもアイドルの応答もありませんでした。この項目を測定し直します。</translation>
    </message>
    <message>
        <source>Entry %1: the measurement program runs nothing now (%2).</source>
        <translation>項目 %1: 測定プログラムは現在何も実行していません (%2)。</translation>
    </message>
    <message>
        <source>The measurement program does not answer GetMeasState (%1): the retake waits for the end event or %2 s.</source>
        <translation>測定プログラムが GetMeasState に応答しません (%1)。再測定は終了イベントか %2 秒を待ちます。</translation>
    </message>
    <message>
        <source>it answered that it is idle</source>
        <translation>アイドルと応答しました</translation>
    </message>
    <message>
        <source>ExecP = %1, %2 is longer than a command line carries (%3 characters); nothing more of the entry is sent and the run stops.</source>
        <translation>ExecP = %1, %2 がコマンド行に載せられる長さ (%3 文字) を超えています。この項目はこれ以上送らず、実行を停止します。</translation>
    </message>
</context>
<context>
    <name>ExecCtrl</name>
    <message>
        <source>Frame</source>
        <translation>実行状態</translation>
    </message>
    <message>
        <source>Target is Ready</source>
        <translation>ターゲット準備完了</translation>
    </message>
    <message>
        <source>In XAFS Meas</source>
        <translation>XAFS 測定中</translation>
    </message>
    <message>
        <source>Waiting for Beam</source>
        <translation>ビーム待ち</translation>
    </message>
    <message>
        <source>Monochromator is Changing</source>
        <translation>分光器駆動中</translation>
    </message>
    <message>
        <source>IC Gases Changing</source>
        <translation>IC ガス交換中</translation>
    </message>
    <message>
        <source>Sample Holder is Moving</source>
        <translation>試料ホルダー移動中</translation>
    </message>
    <message>
        <source>Dark is in Meas</source>
        <translation>ダーク測定中</translation>
    </message>
    <message>
        <source>Busy Asking Block Num</source>
        <translation>ブロック数問合せ中</translation>
    </message>
    <message>
        <source>Err Remote</source>
        <translation>リモートエラー</translation>
    </message>
    <message>
        <source>Main Th is Moving</source>
        <translation>分光器 θ 軸駆動中</translation>
    </message>
    <message>
        <source>Err In Starting XAFS Meas</source>
        <translation>XAFS 測定開始エラー</translation>
    </message>
    <message>
        <source>Higer Order Cut is Changing</source>
        <translation>高次光カット切替中</translation>
    </message>
    <message>
        <source>Err Sample Holder Move</source>
        <translation>試料ホルダー移動エラー</translation>
    </message>
    <message>
        <source>Err Starting XAFS Meas Msg will be here</source>
        <translation>XAFS 測定開始エラーのメッセージ欄</translation>
    </message>
    <message>
        <source>Err Remote Msg will be here.</source>
        <translation>リモートエラーのメッセージ欄</translation>
    </message>
    <message>
        <source>What the run waits for that may never come, and whether the run is recorded</source>
        <translation>来ないかもしれない待ち、および実行が記録されているかどうか</translation>
    </message>
    <message>
        <source>Every message of the line since the start, with its date and time</source>
        <translation>起動以来のメッセージ行のすべて (日付と時刻つき)</translation>
    </message>
    <message>
        <source>Messages</source>
        <translation>メッセージ</translation>
    </message>
    <message>
        <source>Pravix / Messages</source>
        <translation>Pravix / メッセージ</translation>
    </message>
    <message>
        <source>Messages (%1)</source>
        <translation>メッセージ (%1)</translation>
    </message>
</context>
<context>
    <name>HistoryListing</name>
    <message>
        <source>No runs recorded.</source>
        <translation>No runs recorded.</translation>
    </message>
    <message>
        <source>Run %1  %2  %3  %4/%5 done  %6</source>
        <translation>Run %1  %2  %3  %4/%5 done  %6</translation>
    </message>
    <message>
        <source>  (at entry %1%2)</source>
        <translation>  (at entry %1%2)</translation>
    </message>
    <message>
        <source>, stage %1</source>
        <translation>, stage %1</translation>
    </message>
    <message>
        <source>  (simulated, time scale %1)</source>
        <translation>  (simulated, time scale %1)</translation>
    </message>
    <message>
        <source>  (resumes run %1)</source>
        <translation>  (resumes run %1)</translation>
    </message>
    <message>
        <source>    entry %1 (%2) %3: %4</source>
        <translation>    entry %1 (%2) %3: %4</translation>
    </message>
    <message>
        <source>pravix: cannot read the run record %1: %2</source>
        <translation>pravix: cannot read the run record %1: %2</translation>
    </message>
    <message>
        <source>resumed in run %1 (%2)</source>
        <translation>resumed in run %1 (%2)</translation>
    </message>
    <message>
        <source> (entry %1)</source>
        <translation> (項目 %1)</translation>
    </message>
    <message>
        <source> (entries %1)</source>
        <translation> (項目 %1)</translation>
    </message>
    <message>
        <source>data: %1 good, %2 poor, %3 bad</source>
        <translation>データ: 良 %1 件、やや不良 %2 件、不良 %3 件</translation>
    </message>
    <message>
        <source>, %1 missing</source>
        <translation>、欠落 %1 件</translation>
    </message>
    <message>
        <source>, %1 unreadable</source>
        <translation>、読めない %1 件</translation>
    </message>
</context>
<context>
    <name>HistoryModel</name>
    <message>
        <source>not ended</source>
        <translation>未終了</translation>
    </message>
    <message>
        <source>finished</source>
        <translation>完了</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>error</source>
        <translation>エラー</translation>
    </message>
    <message>
        <source>sent</source>
        <translation>送信</translation>
    </message>
    <message>
        <source>received</source>
        <translation>受信</translation>
    </message>
    <message>
        <source>lines lost</source>
        <translation>失われた行</translation>
    </message>
    <message>
        <source>Initialize</source>
        <translation>初期化</translation>
    </message>
    <message>
        <source>Selecting Edge</source>
        <translation>吸収端選択中</translation>
    </message>
    <message>
        <source>Move Mono. and S. Holder</source>
        <translation>分光器・試料ホルダー移動中</translation>
    </message>
    <message>
        <source>Selecting Quick/Step Mode</source>
        <translation>Quick/Step モード選択中</translation>
    </message>
    <message>
        <source>Setting File-Name / Comments</source>
        <translation>ファイル名・コメント設定中</translation>
    </message>
    <message>
        <source>Setting Block Params</source>
        <translation>ブロックパラメータ設定中</translation>
    </message>
    <message>
        <source>Setting Meas. Time</source>
        <translation>測定時間設定中</translation>
    </message>
    <message>
        <source>Measuring Dark</source>
        <translation>ダーク測定中</translation>
    </message>
    <message>
        <source>In Meas.</source>
        <translation>測定中</translation>
    </message>
    <message>
        <source>One Meas. End</source>
        <translation>1 測定終了</translation>
    </message>
    <message>
        <source>Not In Exec</source>
        <translation>停止中</translation>
    </message>
    <message>
        <source>interrupted</source>
        <translation>中断</translation>
    </message>
    <message>
        <source>abandoned</source>
        <translation>放棄</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>失敗</translation>
    </message>
    <message>
        <source>retaken</source>
        <translation>再測定</translation>
    </message>
    <message>
        <source>good</source>
        <translation>良好</translation>
    </message>
    <message>
        <source>poor</source>
        <translation>要注意</translation>
    </message>
    <message>
        <source>bad</source>
        <translation>不良</translation>
    </message>
    <message>
        <source>missing</source>
        <translation>ファイルなし</translation>
    </message>
    <message>
        <source>unreadable</source>
        <translation>読めない</translation>
    </message>
    <message>
        <source>resumed in run %1 (%2)</source>
        <translation>実行 %1 で再開 (%2)</translation>
    </message>
</context>
<context>
    <name>HistoryWindow</name>
    <message>
        <source>Pravix / History</source>
        <translation>Pravix / 履歴</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>データ</translation>
    </message>
    <message>
        <source>Reasons</source>
        <translation>理由</translation>
    </message>
    <message>
        <source>Load failed entries</source>
        <translation>失敗したエントリを読込</translation>
    </message>
    <message>
        <source>Spectrum</source>
        <translation>スペクトル</translation>
    </message>
    <message>
        <source>From</source>
        <translation>開始日</translation>
    </message>
    <message>
        <source>To</source>
        <translation>終了日</translation>
    </message>
    <message>
        <source>Sample</source>
        <translation>試料</translation>
    </message>
    <message>
        <source>Part of the holder number or sample ID</source>
        <translation>ホルダー番号または試料 ID の一部</translation>
    </message>
    <message>
        <source>Element</source>
        <translation>元素</translation>
    </message>
    <message>
        <source>Element symbol, e.g. Cu</source>
        <translation>元素記号 (例: Cu)</translation>
    </message>
    <message>
        <source>Outcome</source>
        <translation>結果</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Reads the record again</source>
        <translation>記録を読み直します</translation>
    </message>
    <message>
        <source>Stages</source>
        <translation>段階</translation>
    </message>
    <message>
        <source>Prompts</source>
        <translation>確認</translation>
    </message>
    <message>
        <source>Transcript</source>
        <translation>通信記録</translation>
    </message>
    <message>
        <source>Export CSV</source>
        <translation>CSV 出力</translation>
    </message>
    <message>
        <source>Writes the table last clicked, as shown, to a CSV file</source>
        <translation>最後にクリックした表を表示どおり CSV ファイルに書き出します</translation>
    </message>
    <message>
        <source>Load as schedule</source>
        <translation>スケジュールとして読み込み</translation>
    </message>
    <message>
        <source>Appends the selected entries to the schedule</source>
        <translation>選択した項目をスケジュールに追加します</translation>
    </message>
    <message>
        <source>any</source>
        <translation>すべて</translation>
    </message>
    <message>
        <source>finished</source>
        <translation>完了</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>error</source>
        <translation>エラー</translation>
    </message>
    <message>
        <source>not ended</source>
        <translation>未終了</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>実行</translation>
    </message>
    <message>
        <source>Started</source>
        <translation>開始</translation>
    </message>
    <message>
        <source>Ended</source>
        <translation>終了</translation>
    </message>
    <message>
        <source>Entries</source>
        <translation>項目数</translation>
    </message>
    <message>
        <source>Schedule</source>
        <translation>スケジュール</translation>
    </message>
    <message>
        <source>Host</source>
        <translation>ホスト</translation>
    </message>
    <message>
        <source>User</source>
        <translation>ユーザー</translation>
    </message>
    <message>
        <source>Resumes run</source>
        <translation>再開元の実行</translation>
    </message>
    <message>
        <source>No.</source>
        <translation>番号</translation>
    </message>
    <message>
        <source>Holder</source>
        <translation>ホルダー</translation>
    </message>
    <message>
        <source>Data file</source>
        <translation>データファイル</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>所要時間</translation>
    </message>
    <message>
        <source>Errors</source>
        <translation>エラー</translation>
    </message>
    <message>
        <source>Stage</source>
        <translation>段階</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名前</translation>
    </message>
    <message>
        <source>Prompt</source>
        <translation>確認</translation>
    </message>
    <message>
        <source>Raised</source>
        <translation>発生</translation>
    </message>
    <message>
        <source>Acknowledged</source>
        <translation>応答</translation>
    </message>
    <message>
        <source>Waited</source>
        <translation>待ち時間</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>時刻</translation>
    </message>
    <message>
        <source>Direction</source>
        <translation>方向</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>行</translation>
    </message>
    <message>
        <source>Cannot read the run record %1: %2</source>
        <translation>実行記録 %1 を読めません: %2</translation>
    </message>
    <message>
        <source>Cannot read the run record: %1</source>
        <translation>実行記録を読めません: %1</translation>
    </message>
    <message>
        <source>Runs, newest first; more are read as you scroll.</source>
        <translation>実行 (新しい順)。スクロールすると続きを読み込みます。</translation>
    </message>
    <message numerus="yes">
        <source>%n run(s).</source>
        <translation>
            <numerusform>実行 %n 件。</numerusform>
        </translation>
    </message>
    <message>
        <source>Cannot write %1: %2</source>
        <translation>%1 に書き込めません: %2</translation>
    </message>
    <message numerus="yes">
        <source>%n row(s) written to %1.</source>
        <translation>
            <numerusform>%n 行を %1 に書き込みました。</numerusform>
        </translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>CSV ファイル (*.csv)</translation>
    </message>
    <message>
        <source>Runs with an entry whose data check gave this verdict</source>
        <translation>データチェックでこの判定となった項目を含む実行</translation>
    </message>
    <message>
        <source>Appends the failed entries of the selected run to the schedule</source>
        <translation>選択した実行で失敗した項目をスケジュールに追加します</translation>
    </message>
    <message>
        <source>Opens the spectrum of the selected entry from its data file</source>
        <translation>選択した項目のスペクトルをそのデータファイルから開きます</translation>
    </message>
    <message>
        <source>interrupted</source>
        <translation>中断</translation>
    </message>
    <message>
        <source>abandoned</source>
        <translation>放棄</translation>
    </message>
    <message>
        <source>Data file names in use</source>
        <translation>使用中のデータファイル名</translation>
    </message>
    <message numerus="yes">
        <source>%n data file name(s) of these entries are in the schedule already: %1.
Number them (Cu-0001.dat -&gt; Cu-0001-2.dat), or keep them as they are?</source>
        <translation>
            <numerusform>これらの項目のデータファイル名のうち %n 件はすでにスケジュールにあります: %1。
番号を付けますか (Cu-0001.dat -&gt; Cu-0001-2.dat)、それともそのままにしますか?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n entry(s) appended to the schedule.</source>
        <translation>
            <numerusform>%n 項目をスケジュールに追加しました。</numerusform>
        </translation>
    </message>
    <message>
        <source>Data files numbered: %1.</source>
        <translation>番号を付けたデータファイル: %1。</translation>
    </message>
    <message>
        <source>Data file names kept although in use: %1.</source>
        <translation>使用中のままにしたデータファイル名: %1。</translation>
    </message>
    <message>
        <source>Reading the run record %1 ...</source>
        <translation>実行記録 %1 を読み込んでいます...</translation>
    </message>
    <message>
        <source>Pravix version</source>
        <translation>Pravix バージョン</translation>
    </message>
</context>
<context>
    <name>LayoutFrame</name>
    <message>
        <source>Frame</source>
        <translation>フレーム</translation>
    </message>
</context>
<context>
    <name>LogArea</name>
    <message>
        <source>Log Area</source>
        <translation>ログ</translation>
    </message>
    <message>
        <source>Write To</source>
        <translation>ファイル出力</translation>
    </message>
    <message>
        <source>Keep at End</source>
        <translation>末尾を表示</translation>
    </message>
    <message>
        <source>Verbose</source>
        <translation>詳細表示</translation>
    </message>
    <message>
        <source>Cannot write the log file [%1] (%2); lines are shown here only until it can be written again.</source>
        <translation>ログファイル [%1] に書き込めません (%2)。書き込めるようになるまで、行はここにのみ表示されます。</translation>
    </message>
    <message>
        <source>no file name</source>
        <translation>ファイル名がありません</translation>
    </message>
    <message>
        <source>Cannot write the day&apos;s log file [%1] (%2).</source>
        <translation>当日のログファイル [%1] に書き込めません (%2)。</translation>
    </message>
</context>
<context>
    <name>NightPolicy</name>
    <message>
        <source>BEAM_CURRENT takes NODE MIN_MA [SETTLE_S] [EVENT], not [%1]</source>
        <translation>BEAM_CURRENT の書式は NODE MIN_MA [SETTLE_S] [EVENT] です ([%1] ではなく)</translation>
    </message>
    <message>
        <source>BEAM_CURRENT: [%1] is no node name</source>
        <translation>BEAM_CURRENT: [%1] はノード名ではありません</translation>
    </message>
    <message>
        <source>BEAM_CURRENT: MIN_MA [%1] is no current in mA</source>
        <translation>BEAM_CURRENT: MIN_MA [%1] は mA 単位の電流値ではありません</translation>
    </message>
    <message>
        <source>BEAM_CURRENT: SETTLE_S [%1] is no number of seconds</source>
        <translation>BEAM_CURRENT: SETTLE_S [%1] は秒数ではありません</translation>
    </message>
</context>
<context>
    <name>NightView</name>
    <message numerus="yes">
        <source>The run waits from %1 until someone comes: entry %2 needs %3 (%n set-up changes after %4)</source>
        <translation>
            <numerusform>%1 から人が来るまで実行が止まります: 項目 %2 に %3 が必要です (%4 以降の設定変更 %n 件)</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>Notifier</name>
    <message>
        <source>Notification %1 for entry %2 dropped: %3 notifications are still waiting.</source>
        <translation>項目 %2 の通知 %1 を破棄しました: まだ %3 件の通知が待機中です。</translation>
    </message>
    <message>
        <source>Notification command [%1] for %2 took longer than %3 s and was stopped.</source>
        <translation>%2 の通知コマンド [%1] が %3 秒を超えたため停止しました。</translation>
    </message>
    <message>
        <source>Notification command [%1] for %2 could not be started: %3</source>
        <translation>%2 の通知コマンド [%1] を起動できません: %3</translation>
    </message>
    <message>
        <source>Notification command [%1] for %2 ended abnormally.</source>
        <translation>%2 の通知コマンド [%1] が異常終了しました。</translation>
    </message>
    <message>
        <source>Notification command [%1] for %2 failed with exit code %3.</source>
        <translation>%2 の通知コマンド [%1] が終了コード %3 で失敗しました。</translation>
    </message>
</context>
<context>
    <name>OneBlock</name>
    <message>
        <source>One Block</source>
        <translation>ブロック</translation>
    </message>
    <message>
        <source>Start Pos.</source>
        <translation>開始位置</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Start(End) position of a node.&lt;/p&gt;&lt;p&gt;The value can be either absorute one or relative one to the absorption edge.&lt;/p&gt;&lt;p&gt;The relative value is anoted by &apos;R&apos; like &apos;R-100&apos;, &apos;R+100&apos;, and &apos;R1000&apos;.&lt;/p&gt;&lt;p&gt;The description &apos;R+&apos; and &apos;R&apos; mean the same.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;ノードの開始(終了)位置です。&lt;/p&gt;&lt;p&gt;値は絶対値、または吸収端からの相対値で指定できます。&lt;/p&gt;&lt;p&gt;相対値は &apos;R-100&apos;、&apos;R+100&apos;、&apos;R1000&apos; のように &apos;R&apos; を付けて表します。&lt;/p&gt;&lt;p&gt;&apos;R+&apos; と &apos;R&apos; は同じ意味です。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Points</source>
        <translation>点数</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&apos;Steps&apos; is the number of the points in the node, while &apos;Delta&apos; is diffrence between two sequential steps in the node.&lt;/p&gt;&lt;p&gt;The &apos;Steps&apos; and &apos;Delta&apos; can not be decided independently, since&lt;/p&gt;&lt;p&gt;when one of &apos;Steps&apos; and &apos;Delta&apos; is selected, another value can be automatically decided,&lt;/p&gt;&lt;p&gt;like as &amp;quot;Delta = ( End - Start ) / Steps&amp;quot; or &amp;quot;Steps = (End - Start) / Delta&amp;quot;.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&apos;点数&apos; はノード内の測定点の数、&apos;刻み幅&apos; はノード内で隣り合う点の間隔です。&lt;/p&gt;&lt;p&gt;&apos;点数&apos; と &apos;刻み幅&apos; は独立には決められません。&lt;/p&gt;&lt;p&gt;一方を選ぶと、もう一方は自動的に決まります。&lt;/p&gt;&lt;p&gt;&amp;quot;刻み幅 = (終了 - 開始) / 点数&amp;quot;、&amp;quot;点数 = (終了 - 開始) / 刻み幅&amp;quot; の関係です。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>delta</source>
        <translation>刻み幅</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&apos;Steps&apos; is the number of the points in the node, while &apos;Delta&apos; is diffrence between two sequential steps in the node.&lt;/p&gt;&lt;p&gt;The &apos;Steps&apos; and &apos;Delta&apos; can not be decided independently, since&lt;/p&gt;&lt;p&gt;when one of &apos;Steps&apos; and &apos;Delta&apos; is selected, another value can be automatically decided,&lt;/p&gt;&lt;p&gt;like as &amp;quot;Delta = ( End - Start ) / Steps&amp;quot; or &amp;quot;Steps = (End - Start) / Delta&amp;quot;.&lt;/p&gt;&lt;p&gt;&lt;br/&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&apos;点数&apos; はノード内の測定点の数、&apos;刻み幅&apos; はノード内で隣り合う点の間隔です。&lt;/p&gt;&lt;p&gt;&apos;点数&apos; と &apos;刻み幅&apos; は独立には決められません。&lt;/p&gt;&lt;p&gt;一方を選ぶと、もう一方は自動的に決まります。&lt;/p&gt;&lt;p&gt;&amp;quot;刻み幅 = (終了 - 開始) / 点数&amp;quot;、&amp;quot;点数 = (終了 - 開始) / 刻み幅&amp;quot; の関係です。&lt;/p&gt;&lt;p&gt;&lt;br/&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>OrderSuggestion</name>
    <message>
        <source>entries %1-%2: the schedule has %3 entries</source>
        <translation>項目 %1-%2: スケジュールの項目は %3 件です</translation>
    </message>
    <message>
        <source>entries %1-%2 lie before the start of the run</source>
        <translation>項目 %1-%2 は実行の開始より前にあります</translation>
    </message>
</context>
<context>
    <name>PlanModel</name>
    <message>
        <source>%1 (measured)</source>
        <translation>%1 (実測)</translation>
    </message>
    <message>
        <source>The run stops here: the element is beyond the table.</source>
        <translation>ここで実行が止まります: 元素が表の範囲外です。</translation>
    </message>
    <message>
        <source>The run holds here: unknown block definition.</source>
        <translation>ここで実行が止まったままになります: 不明なブロック定義です。</translation>
    </message>
    <message>
        <source>Prompts %1, moves %2, dark %3, scan %4%5, overhead %6</source>
        <translation>確認 %1、移動 %2、ダーク %3、スキャン %4%5、その他 %6</translation>
    </message>
    <message numerus="yes">
        <source> (median of %n measured run(s))</source>
        <translation>
            <numerusform> (実測 %n 回の中央値)</numerusform>
        </translation>
    </message>
    <message>
        <source>No.</source>
        <translation>番号</translation>
    </message>
    <message>
        <source>Sample (Holder)</source>
        <translation>試料 (ホルダー)</translation>
    </message>
    <message>
        <source>Element-Edge</source>
        <translation>元素-吸収端</translation>
    </message>
    <message>
        <source>Scan</source>
        <translation>スキャン</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>開始</translation>
    </message>
    <message>
        <source>End</source>
        <translation>終了</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>所要時間</translation>
    </message>
    <message>
        <source>Operator needed</source>
        <translation>オペレーター作業</translation>
    </message>
    <message>
        <source>The run stops here: a text to be sent holds a control character.</source>
        <translation>ここで実行が止まります: 送る文字列に制御文字が含まれています。</translation>
    </message>
    <message>
        <source>The run stops here: a text to be sent is longer than a command line carries.</source>
        <translation>ここで実行が止まります: 送る文字列がコマンド行に載せられる長さを超えています。</translation>
    </message>
    <message>
        <source>Kept together: entries %1-%2</source>
        <translation>まとめて測定: 項目 %1-%2</translation>
    </message>
</context>
<context>
    <name>PlanReport</name>
    <message>
        <source>the element is beyond the element table: the run stops here with an error</source>
        <translation>the element is beyond the element table: the run stops here with an error</translation>
    </message>
    <message>
        <source>unknown block definition type: the run holds here until it is stopped</source>
        <translation>unknown block definition type: the run holds here until it is stopped</translation>
    </message>
    <message>
        <source>Plan of %1 from entry %2</source>
        <translation>Plan of %1 from entry %2</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Entry</source>
        <translation>Entry</translation>
    </message>
    <message>
        <source>End</source>
        <translation>End</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Duration</translation>
    </message>
    <message>
        <source>Sample</source>
        <translation>Sample</translation>
    </message>
    <message>
        <source>Holder</source>
        <translation>Holder</translation>
    </message>
    <message>
        <source>Edge</source>
        <translation>Edge</translation>
    </message>
    <message>
        <source>Scan</source>
        <translation>Scan</translation>
    </message>
    <message>
        <source>prompt</source>
        <translation>prompt</translation>
    </message>
    <message>
        <source>move</source>
        <translation>move</translation>
    </message>
    <message>
        <source>halt</source>
        <translation>halt</translation>
    </message>
    <message>
        <source>(no checked entries to run)</source>
        <translation>(no checked entries to run)</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>%1 for %2 entries, %3 prompts</source>
        <translation>%1 for %2 entries, %3 prompts</translation>
    </message>
    <message>
        <source>The run does not finish: it stops at entry %1.</source>
        <translation>The run does not finish: it stops at entry %1.</translation>
    </message>
    <message>
        <source>a text to be sent holds a control character: the run stops here with an error</source>
        <translation>a text to be sent holds a control character: the run stops here with an error</translation>
    </message>
    <message>
        <source>error</source>
        <translation>error</translation>
    </message>
    <message numerus="yes">
        <source>%n planned entries have errors: they run as shown, as the window runs them after &quot;Start anyway&quot;.</source>
        <translation>
            <numerusform>%n planned entries have errors: they run as shown, as the window runs them after &quot;Start anyway&quot;.</numerusform>
        </translation>
    </message>
    <message>
        <source>a text to be sent is longer than a command line carries: the run stops here with an error</source>
        <translation>a text to be sent is longer than a command line carries: the run stops here with an error</translation>
    </message>
    <message>
        <source>Operator leaves at %1, back at %2</source>
        <translation>オペレーターは %1 に離れ、%2 に戻ります</translation>
    </message>
    <message>
        <source>No leave time (--leave or OPERATOR_LEAVES): the operator is always there.</source>
        <translation>離れる時刻がありません (--leave または OPERATOR_LEAVES): オペレーターは常にいます。</translation>
    </message>
    <message>
        <source>No prompt waits for a person after %1.</source>
        <translation>%1 以降に人を待つ指示はありません。</translation>
    </message>
    <message>
        <source>Prompts: %1, after leaving: %2; waits for a person: %3; runs unattended: %4</source>
        <translation>指示: %1、離れた後: %2。人を待つ時間: %3。無人で動く時間: %4</translation>
    </message>
    <message>
        <source>Typed order</source>
        <translation>入力した順序</translation>
    </message>
    <message>
        <source>Suggested order</source>
        <translation>提案された順序</translation>
    </message>
    <message>
        <source>Prompts in total</source>
        <translation>指示の総数</translation>
    </message>
    <message>
        <source>Prompts after leaving</source>
        <translation>離れた後の指示</translation>
    </message>
    <message>
        <source>Waits for a person</source>
        <translation>人を待つ時間</translation>
    </message>
    <message>
        <source>Estimated end</source>
        <translation>終了見込み</translation>
    </message>
    <message>
        <source>Runs unattended</source>
        <translation>無人で動く時間</translation>
    </message>
    <message>
        <source>Run time</source>
        <translation>実行時間</translation>
    </message>
    <message>
        <source>Every order allowed was tried: the suggestion is the best there is.</source>
        <translation>許されるすべての順序を試しました: 提案が最善です。</translation>
    </message>
    <message>
        <source>Prompts in total: %1; no order can have fewer than %2 (%3 above that bound).</source>
        <translation>指示の総数: %1。どの順序も %2 より少なくはなりません (下限より %3 多い)。</translation>
    </message>
</context>
<context>
    <name>PlanTimeline</name>
    <message>
        <source>Nothing to run.</source>
        <translation>実行する測定はありません。</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Start %1, end %2 (%3)</source>
        <translation>開始 %1、終了 %2 (%3)</translation>
    </message>
    <message>
        <source>Entry %1 at %2:
%3</source>
        <translation>項目 %1 (%2):
%3</translation>
    </message>
    <message>
        <source>Entry %1 %2, %3 to %4</source>
        <translation>項目 %1 %2、%3 から %4</translation>
    </message>
    <message>
        <source>leaves %1</source>
        <translation>%1 に離れる</translation>
    </message>
</context>
<context>
    <name>PlanWindow</name>
    <message>
        <source>Run Plan</source>
        <translation>実行計画</translation>
    </message>
    <message numerus="yes">
        <source>%n entries, from %1 to %2 (%3); the operator is needed at %4 of them.</source>
        <translation>
            <numerusform>%n 項目、%1 から %2 まで (%3)。オペレーター作業が必要な項目は %4 件です。</numerusform>
        </translation>
    </message>
    <message>
        <source>The run will not get past entry %1.</source>
        <translation>実行は項目 %1 より先に進みません。</translation>
    </message>
    <message>
        <source>Operator leaves at</source>
        <translation>オペレーターが離れる時刻</translation>
    </message>
    <message>
        <source>HH:mm</source>
        <translation>HH:mm</translation>
    </message>
    <message>
        <source>back at</source>
        <translation>戻る時刻</translation>
    </message>
    <message>
        <source>The selected entries stay together and in their order (an in-situ series); again to free them.</source>
        <translation>選んだ項目をまとめて順序どおりに測定します (その場測定の系列)。もう一度押すと解除します。</translation>
    </message>
    <message>
        <source>Keep together</source>
        <translation>まとめる</translation>
    </message>
    <message>
        <source>Keep each holder&apos;s order</source>
        <translation>ホルダーごとの順序を保つ</translation>
    </message>
    <message>
        <source>Suggest order</source>
        <translation>順序の提案</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>元に戻す</translation>
    </message>
    <message>
        <source>Suggested order</source>
        <translation>提案された順序</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>採用</translation>
    </message>
    <message>
        <source>Keep my order</source>
        <translation>自分の順序のまま</translation>
    </message>
    <message>
        <source>After %1: %2 prompts, %3 waiting for a person, %4 unattended.</source>
        <translation>%1 以降: 指示 %2 件、人を待つ時間 %3、無人 %4。</translation>
    </message>
    <message>
        <source>Order</source>
        <translation>順序</translation>
    </message>
    <message>
        <source>Prompts in total</source>
        <translation>指示の総数</translation>
    </message>
    <message>
        <source>Prompts after leaving</source>
        <translation>離れた後の指示</translation>
    </message>
    <message>
        <source>Waits for a person</source>
        <translation>人を待つ時間</translation>
    </message>
    <message>
        <source>Estimated end</source>
        <translation>終了見込み</translation>
    </message>
    <message>
        <source>Runs unattended</source>
        <translation>無人で動く時間</translation>
    </message>
    <message>
        <source>Your order</source>
        <translation>現在の順序</translation>
    </message>
    <message>
        <source>(no leave time)</source>
        <translation>(離れる時刻なし)</translation>
    </message>
    <message>
        <source>Your order is already the best found.</source>
        <translation>現在の順序がすでに見つかった中で最善です。</translation>
    </message>
    <message>
        <source>Every order allowed was tried: none is better.</source>
        <translation>許されるすべての順序を試しました: より良い順序はありません。</translation>
    </message>
    <message>
        <source>No order can have fewer than %1 prompts; this one has %2.</source>
        <translation>どの順序も指示が %1 件より少なくはなりません。この順序は %2 件です。</translation>
    </message>
</context>
<context>
    <name>Prompt</name>
    <message>
        <source>Prompt</source>
        <translation>確認</translation>
    </message>
    <message>
        <source>Prompt Msg.</source>
        <translation>メッセージ</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>Prompter</name>
    <message>
        <source>Prompter</source>
        <translation>確認待ち一覧</translation>
    </message>
    <message numerus="yes">
        <source>Waiting for the operator: %n prompt(s) open since %1</source>
        <translation>
            <numerusform>オペレーター待ち: %1 から %n 件の指示が未応答</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>RecordTarget</name>
    <message>
        <source>HISTORY_DB: unknown kind of database &quot;%1&quot;; use a file path or postgresql://user@host:port/database</source>
        <translation>HISTORY_DB: 不明な種類のデータベース「%1」です。ファイルのパスか postgresql://user@host:port/database を指定してください</translation>
    </message>
    <message>
        <source>HISTORY_DB must not hold a password: it is refused. Give the password in the environment (PGPASSWORD) or in the .pgpass file.</source>
        <translation>HISTORY_DB にパスワードを含めることはできないため、拒否しました。パスワードは環境変数 (PGPASSWORD) か .pgpass ファイルで指定してください。</translation>
    </message>
    <message>
        <source>HISTORY_DB: cannot read the PostgreSQL address; write it as postgresql://user@host:port/database</source>
        <translation>HISTORY_DB: PostgreSQL のアドレスを読めません。postgresql://user@host:port/database の形で書いてください</translation>
    </message>
    <message>
        <source>HISTORY_DB: the PostgreSQL address names no database; write it as postgresql://user@host:port/database</source>
        <translation>HISTORY_DB: PostgreSQL のアドレスにデータベース名がありません。postgresql://user@host:port/database の形で書いてください</translation>
    </message>
    <message>
        <source>HISTORY_DB: the option &quot;%1&quot; is not supported; only sslmode and connect_timeout are</source>
        <translation>HISTORY_DB: オプション「%1」は使えません。使えるのは sslmode と connect_timeout だけです</translation>
    </message>
    <message>
        <source>the SQLite driver is not installed</source>
        <translation>SQLite ドライバーがインストールされていません</translation>
    </message>
    <message>
        <source>cannot create the folder %1</source>
        <translation>フォルダー %1 を作成できません</translation>
    </message>
    <message>
        <source>cannot switch %1 to write-ahead logging</source>
        <translation>%1 を先行書き込みログ (WAL) に切り替えられません</translation>
    </message>
    <message>
        <source>the PostgreSQL driver is not installed</source>
        <translation>PostgreSQL ドライバーがインストールされていません</translation>
    </message>
    <message>
        <source>not a Pravix history: it holds tables of another program, and nothing is written to it</source>
        <translation>Pravix の履歴ではありません。別のプログラムの表を含むため、何も書き込みません</translation>
    </message>
    <message>
        <source>%1 is not a regular file</source>
        <translation>%1 は通常のファイルではありません</translation>
    </message>
</context>
<context>
    <name>RecordWorker</name>
    <message>
        <source>the history database %1 has schema version %2, newer than this program&apos;s %3; it is opened read-only and nothing is recorded</source>
        <translation>履歴データベース %1 のスキーマ版 %2 はこのプログラムの %3 より新しいため、読み取り専用で開き、何も記録しません</translation>
    </message>
    <message numerus="yes">
        <source>The history database %1 could not take %n record(s) at the end; they were kept in %2 and go into the database at the next start.</source>
        <translation>
            <numerusform>履歴データベース %1 は終了時に %n 件の記録を受け付けられませんでした。記録は %2 に保存し、次回の起動時にデータベースに入れます。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The history database %1 could not take %n record(s) at the end, and the spill file %2 could not be written (%3): they are lost.</source>
        <translation>
            <numerusform>履歴データベース %1 は終了時に %n 件の記録を受け付けられず、退避ファイル %2 にも書き込めませんでした (%3)。これらの記録は失われました。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n record(s) kept in %1 when the program last closed went into %2.</source>
        <translation>
            <numerusform>前回の終了時に %1 に保存した %n 件の記録を %2 に入れました。</numerusform>
        </translation>
    </message>
    <message>
        <source>not a Pravix history: it holds tables of another program, and nothing is written to it</source>
        <translation>Pravix の履歴ではありません。別のプログラムの表を含むため、何も書き込みません</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>another program deleted its write-ahead log while it was being written; the records are put back into the file</source>
        <translation>書き込み中に別のプログラムが先行書き込みログを削除しました。記録をファイルに戻します</translation>
    </message>
    <message>
        <source>the file was deleted while it was being written; it is written anew with every record</source>
        <translation>書き込み中にファイルが削除されました。すべての記録を含めて新しく書き込みます</translation>
    </message>
    <message>
        <source>another file took its place while it was being written; the record goes on in %1</source>
        <translation>書き込み中に別のファイルに置き換えられました。記録は %1 で続けます</translation>
    </message>
</context>
<context>
    <name>Rehearsal</name>
    <message>
        <source>target error: %1</source>
        <translation>target error: %1</translation>
    </message>
    <message>
        <source>entry %1 started: sample %2, holder %3, %4 scan</source>
        <translation>entry %1 started: sample %2, holder %3, %4 scan</translation>
    </message>
    <message>
        <source>entry %1 started</source>
        <translation>entry %1 started</translation>
    </message>
    <message>
        <source>cannot write the key file %1: %2</source>
        <translation>cannot write the key file %1: %2</translation>
    </message>
    <message>
        <source>%1 failed to start (%2): %3</source>
        <translation>%1 failed to start (%2): %3</translation>
    </message>
    <message>
        <source>%1 failed to start (%2): it ended with exit code %3%4</source>
        <translation>%1 failed to start (%2): it ended with exit code %3%4</translation>
    </message>
    <message>
        <source>%1 failed to start (%2): no &quot;%3&quot; within %4 s%5</source>
        <translation>%1 failed to start (%2): no &quot;%3&quot; within %4 s%5</translation>
    </message>
    <message>
        <source>the node name [%1] cannot be used for a rehearsal</source>
        <translation>the node name [%1] cannot be used for a rehearsal</translation>
    </message>
    <message>
        <source>our node and the measurement program have the same name [%1]</source>
        <translation>our node and the measurement program have the same name [%1]</translation>
    </message>
    <message>
        <source>cannot make a temporary key folder: %1</source>
        <translation>cannot make a temporary key folder: %1</translation>
    </message>
    <message>
        <source>stars-server failed to start: it said [%1], no port in it</source>
        <translation>stars-server failed to start: it said [%1], no port in it</translation>
    </message>
    <message>
        <source>stars-server listening on 127.0.0.1:%1, keys in %2</source>
        <translation>stars-server listening on 127.0.0.1:%1, keys in %2</translation>
    </message>
    <message>
        <source>could not log in to stars-server as %1: %2</source>
        <translation>could not log in to stars-server as %1: %2</translation>
    </message>
    <message>
        <source>no answer</source>
        <translation>no answer</translation>
    </message>
    <message>
        <source>stars-server did not answer flgon</source>
        <translation>stars-server did not answer flgon</translation>
    </message>
    <message>
        <source>sim-target logged in as %1, but the server did not report it</source>
        <translation>sim-target logged in as %1, but the server did not report it</translation>
    </message>
    <message>
        <source>sim-target logged in as %1, time scale %2</source>
        <translation>sim-target logged in as %1, time scale %2</translation>
    </message>
    <message>
        <source>prompt %1: %2 -- acknowledged</source>
        <translation>prompt %1: %2 -- acknowledged</translation>
    </message>
    <message>
        <source>The rehearsal cannot go on: %1</source>
        <translation>The rehearsal cannot go on: %1</translation>
    </message>
    <message>
        <source>The run made no progress for %1 s at entry %2 (%3); stopping it.</source>
        <translation>The run made no progress for %1 s at entry %2 (%3); stopping it.</translation>
    </message>
    <message>
        <source>Rehearsal of %1: %2 entries, %3 checked</source>
        <translation>Rehearsal of %1: %2 entries, %3 checked</translation>
    </message>
    <message>
        <source>stars-server ended (exit code %1)</source>
        <translation>stars-server ended (exit code %1)</translation>
    </message>
    <message>
        <source>sim-target ended (exit code %1)</source>
        <translation>sim-target ended (exit code %1)</translation>
    </message>
    <message>
        <source>the connection to stars-server was lost</source>
        <translation>the connection to stars-server was lost</translation>
    </message>
    <message>
        <source>The run finished.</source>
        <translation>The run finished.</translation>
    </message>
    <message>
        <source>The run stopped with an error at entry %1: %2</source>
        <translation>The run stopped with an error at entry %1: %2</translation>
    </message>
    <message>
        <source>Transcript of %1.remote (%2 commands):</source>
        <translation>Transcript of %1.remote (%2 commands):</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>Summary</translation>
    </message>
    <message>
        <source>entries run: %1 of %2 checked</source>
        <translation>entries run: %1 of %2 checked</translation>
    </message>
    <message>
        <source>prompts: %1, acknowledged automatically</source>
        <translation>prompts: %1, acknowledged automatically</translation>
    </message>
    <message>
        <source>simulated duration: %1 (wall time %2 s divided by the time scale %3; the plan says %4, %5 of it for the operator&apos;s answers, which come at once here)</source>
        <translation>simulated duration: %1 (wall time %2 s divided by the time scale %3; the plan says %4, %5 of it for the operator&apos;s answers, which come at once here)</translation>
    </message>
    <message>
        <source>simulated duration: %1 (the plan&apos;s figure for the entries run; at time scale 0 the simulator does not wait)</source>
        <translation>simulated duration: %1 (the plan&apos;s figure for the entries run; at time scale 0 the simulator does not wait)</translation>
    </message>
    <message>
        <source>wall time: %1 s</source>
        <translation>wall time: %1 s</translation>
    </message>
    <message>
        <source>finished</source>
        <translation>finished</translation>
    </message>
    <message>
        <source>stopped with an error</source>
        <translation>stopped with an error</translation>
    </message>
    <message>
        <source>the helpers failed</source>
        <translation>the helpers failed</translation>
    </message>
    <message>
        <source>result: %1</source>
        <translation>result: %1</translation>
    </message>
    <message>
        <source>entry %1 measured again (retake %2): %3</source>
        <translation>項目 %1 を再測定 (再測定 %2): %3</translation>
    </message>
    <message>
        <source>entry %1 given up: %2</source>
        <translation>項目 %1 を断念: %2</translation>
    </message>
    <message>
        <source>beam lost (%1 mA) at entry %2</source>
        <translation>項目 %2 でビーム喪失 (%1 mA)</translation>
    </message>
    <message>
        <source>beam back (%1 mA), settling</source>
        <translation>ビーム復帰 (%1 mA)、安定待ち</translation>
    </message>
    <message>
        <source>beam settled (%1 mA)</source>
        <translation>ビーム安定 (%1 mA)</translation>
    </message>
    <message>
        <source>sim-ring logged in as %1: the beam is lost at %2 s for %3 s (BEAM_CURRENT %1 %4 %5)</source>
        <translation>sim-ring が %1 としてログインしました: ビームは %2 秒に %3 秒間失われます (BEAM_CURRENT %1 %4 %5)</translation>
    </message>
    <message>
        <source>sim-target killed at %1 s (entry %2, %3)</source>
        <translation>sim-target を %1 秒に停止 (項目 %2、%3)</translation>
    </message>
    <message>
        <source>sim-target started again</source>
        <translation>sim-target を再起動しました</translation>
    </message>
    <message>
        <source>What the policies did</source>
        <translation>ポリシーが行ったこと</translation>
    </message>
    <message>
        <source>retakes: %1, entries given up: %2, beam losses: %3, restarts of the measurement program: %4</source>
        <translation>再測定: %1、断念した項目: %2、ビーム喪失: %3、測定プログラムの再起動: %4</translation>
    </message>
    <message>
        <source>sim-ring ended (exit code %1)</source>
        <translation>sim-ring が終了しました (終了コード %1)</translation>
    </message>
    <message>
        <source>Data check: sim-target writes its data files into %1, and they are checked there as the window checks DATA_DIR (%2 is not touched).</source>
        <translation>Data check: sim-target writes its data files into %1, and they are checked there as the window checks DATA_DIR (%2 is not touched).</translation>
    </message>
    <message>
        <source>Data check: %1</source>
        <translation>Data check: %1</translation>
    </message>
    <message>
        <source>entry %1 data file %2: %3</source>
        <translation>entry %1 data file %2: %3</translation>
    </message>
    <message>
        <source>(none)</source>
        <translation>(none)</translation>
    </message>
    <message>
        <source>data: %1</source>
        <translation>data: %1</translation>
    </message>
    <message>
        <source>prompts after %1 (simulated time): %2</source>
        <translation>%1 以降の指示 (模擬時間): %2</translation>
    </message>
</context>
<context>
    <name>RunPlan</name>
    <message>
        <source>Change the chamber gases: %1 to %2</source>
        <translation>電離箱ガスの変更: %1 から %2 へ</translation>
    </message>
    <message>
        <source>Change the mirror mode: %1 to %2</source>
        <translation>ミラーモードの変更: %1 から %2 へ</translation>
    </message>
    <message>
        <source>Change the monochromator mode: %1 to %2</source>
        <translation>分光器モードの変更: %1 から %2 へ</translation>
    </message>
    <message>
        <source>the %1 %2 gases</source>
        <translation>%1 %2 のガス</translation>
    </message>
    <message>
        <source>mirror mode %1</source>
        <translation>ミラーモード %1</translation>
    </message>
    <message>
        <source>monochromator mode %1</source>
        <translation>分光器モード %1</translation>
    </message>
</context>
<context>
    <name>RunRecord</name>
    <message>
        <source>the run record is already open</source>
        <translation>実行記録はすでに開いています</translation>
    </message>
    <message>
        <source>Recording again in %1.</source>
        <translation>%1 への記録を再開しました。</translation>
    </message>
</context>
<context>
    <name>RunSession</name>
    <message>
        <source>The connection to the STARS server is lost during the run (entry %1, %2); no event of the measurement program can arrive until it is back.</source>
        <translation>実行中に STARS サーバーとの接続が切れました (項目 %1、%2)。接続が戻るまで測定プログラムのイベントは届きません。</translation>
    </message>
    <message>
        <source>Recording is off: %1</source>
        <translation>記録は停止中です: %1</translation>
    </message>
    <message>
        <source>Not connected to the STARS server.</source>
        <translation>STARS サーバーに接続していません。</translation>
    </message>
    <message>
        <source>The measurement program %1 is not on the server.</source>
        <translation>測定プログラム %1 がサーバーにいません。</translation>
    </message>
    <message>
        <source>Entry %1 (%2), %3: a wait for the measurement program begins, but: %4 It cannot end until the measurement program is back.</source>
        <translation>項目 %1 (%2)、%3: 測定プログラムの待ちが始まりますが、%4 測定プログラムが戻るまで終わりません。</translation>
    </message>
    <message>
        <source>The run was interrupted at entry %1, stage &quot;%2&quot;; after a restart, load the schedule and run it again from that entry (Resume with This(Begin)).</source>
        <translation>実行は項目 %1、段階「%2」で中断されました。再起動後にスケジュールを読み込み、その項目から実行し直してください (This(Begin) で Resume)。</translation>
    </message>
    <message>
        <source>Data check: %1</source>
        <translation>データチェック: %1</translation>
    </message>
    <message>
        <source>Data check: DATA_DIR %1 is not a folder; each scan&apos;s file will be reported missing.</source>
        <translation>データチェック: DATA_DIR %1 はフォルダーではありません。各スキャンのファイルは見つからないと報告されます。</translation>
    </message>
    <message>
        <source>data file not found: %1</source>
        <translation>データファイルが見つかりません: %1</translation>
    </message>
    <message>
        <source>Entry %1 (%2), data file %3: %4</source>
        <translation>項目 %1 (%2)、データファイル %3: %4</translation>
    </message>
    <message>
        <source>(none)</source>
        <translation>(なし)</translation>
    </message>
    <message>
        <source>%1 (%2) %3: %4</source>
        <translation>%1 (%2) %3: %4</translation>
    </message>
    <message>
        <source>%1 was given up: %2</source>
        <translation>%1 を断念しました: %2</translation>
    </message>
    <message>
        <source>Beam lost at %1 (%2 mA)</source>
        <translation>%1 にビーム喪失 (%2 mA)</translation>
    </message>
    <message>
        <source>Beam back at %1 (%2 mA); the run goes on once it has stayed for %3 s</source>
        <translation>%1 にビーム復帰 (%2 mA)。%3 秒間安定すれば実行を続けます</translation>
    </message>
    <message>
        <source>Beam back since %1 (%2 mA)</source>
        <translation>%1 からビーム復帰 (%2 mA)</translation>
    </message>
    <message>
        <source>Beam counts as present</source>
        <translation>ビームはあるものとみなします</translation>
    </message>
    <message>
        <source>Entry %1 (%2)</source>
        <translation>項目 %1 (%2)</translation>
    </message>
    <message>
        <source>Entry %1</source>
        <translation>項目 %1</translation>
    </message>
    <message>
        <source>%1 is measured again from its beginning (retake %2: %3)</source>
        <translation>%1 を最初から測定し直します (再測定 %2: %3)</translation>
    </message>
    <message>
        <source>retake %1: %2</source>
        <translation>再測定 %1: %2</translation>
    </message>
    <message>
        <source>STARS server lost at %1; connecting again every %2 s</source>
        <translation>%1 に STARS サーバーとの接続が失われました。%2 秒ごとに再接続します</translation>
    </message>
    <message>
        <source> Connecting again every %1 s.</source>
        <translation> %1 秒ごとに再接続します。</translation>
    </message>
    <message>
        <source>A prompt has waited for the operator since %1 (%2 min)</source>
        <translation>%1 からプロンプトがオペレーターを待っています (%2 分)</translation>
    </message>
    <message>
        <source>STARS server lost at %1; back after %2 s</source>
        <translation>%1 に STARS サーバーとの接続が失われました。%2 秒後に復帰しました</translation>
    </message>
    <message>
        <source>There is no interrupted run to resume; Start runs the schedule.</source>
        <translation>再開する中断された実行はありません。スケジュールは「開始」で実行します。</translation>
    </message>
    <message>
        <source>Connected to the STARS server at %1:%2</source>
        <translation>STARS サーバー %1:%2 に接続しました</translation>
    </message>
    <message>
        <source> (entry %1)</source>
        <translation> (項目 %1)</translation>
    </message>
    <message>
        <source> (entries %1)</source>
        <translation> (項目 %1)</translation>
    </message>
    <message>
        <source>Run finished at %1: %2 measured, %3 failed</source>
        <translation>%1 に実行終了: 測定 %2 件、失敗 %3 件</translation>
    </message>
    <message>
        <source>, %1 not checked</source>
        <translation>、未チェック %1 件</translation>
    </message>
    <message>
        <source>The run stops when entry %1 ends.</source>
        <translation>項目 %1 の終了時にランを停止します。</translation>
    </message>
    <message>
        <source>Refused %1 from %2: the node is not in REMOTE_CONTROL_NODES</source>
        <translation>%2 からの %1 を拒否しました: そのノードは REMOTE_CONTROL_NODES にありません</translation>
    </message>
    <message>
        <source>Stop after this entry from %1 (user %2 at %3)</source>
        <translation>%1 から「この項目の後で停止」(ユーザー %2、%3)</translation>
    </message>
    <message>
        <source>Stop from %1 (user %2 at %3)</source>
        <translation>%1 から停止 (ユーザー %2、%3)</translation>
    </message>
</context>
<context>
    <name>RunStatePublisher</name>
    <message>
        <source>The run stopped with an error at entry %1.</source>
        <translation>項目 %1 でエラーにより測定が停止しました。</translation>
    </message>
    <message>
        <source>The run was stopped.</source>
        <translation>測定は停止されました。</translation>
    </message>
    <message>
        <source>The run finished.</source>
        <translation>測定が終了しました。</translation>
    </message>
</context>
<context>
    <name>ScheduleCheck</name>
    <message>
        <source>Error</source>
        <translation>エラー</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>The holder position is empty: the sample changer is sent an empty position.</source>
        <translation>ホルダー位置が空です: 試料交換機に空の位置が送られます。</translation>
    </message>
    <message>
        <source>The holder position [%1] starts with &quot;#&quot;: the saved schedule would read this entry as a comment and lose it.</source>
        <translation>ホルダー位置 [%1] が &quot;#&quot; で始まっています: 保存したスケジュールではこの項目がコメントとして読まれ、失われます。</translation>
    </message>
    <message>
        <source>Unknown target element [%1].</source>
        <translation>不明な対象元素 [%1] です。</translation>
    </message>
    <message>
        <source>The target element [%1] is beyond the element table: the run stops at this entry.</source>
        <translation>対象元素 [%1] は元素表の範囲外です: 実行はこの項目で止まります。</translation>
    </message>
    <message>
        <source>%1 has no %2 edge.</source>
        <translation>%1 には %2 吸収端がありません。</translation>
    </message>
    <message>
        <source>The %1-%2 edge at %3 eV is outside the range of every crystal.</source>
        <translation>%1-%2 吸収端 (%3 eV) はどの分光結晶の範囲にも入りません。</translation>
    </message>
    <message>
        <source>The %1-%2 edge at %3 eV is outside the range of the crystal %4 (%5 eV to %6 eV).</source>
        <translation>%1-%2 吸収端 (%3 eV) は分光結晶 %4 の範囲 (%5 eV から %6 eV) の外です。</translation>
    </message>
    <message>
        <source>The block definition type is unknown: the run would hold at this entry.</source>
        <translation>ブロック定義の種類が不明です: 実行はこの項目で止まったままになります。</translation>
    </message>
    <message>
        <source>The block file [%1] gives fewer or more rows than its block count.</source>
        <translation>ブロックファイル [%1] の行数がブロック数と合いません。</translation>
    </message>
    <message>
        <source>The block file [%1] is a 9809 data file: the entry&apos;s own blocks would be sent.</source>
        <translation>ブロックファイル [%1] は 9809 データファイルです: 項目自身のブロックが送られます。</translation>
    </message>
    <message>
        <source>The block file [%1] is missing or cannot be read: the entry&apos;s own blocks would be sent.</source>
        <translation>ブロックファイル [%1] が無いか読めません: 項目自身のブロックが送られます。</translation>
    </message>
    <message>
        <source>No measuring time is given: every block is measured for 1 s.</source>
        <translation>測定時間が指定されていません: 各ブロックを 1 秒測定します。</translation>
    </message>
    <message>
        <source>Block %1 has no measuring time (0 s).</source>
        <translation>ブロック %1 の測定時間がありません (0 秒)。</translation>
    </message>
    <message>
        <source>The block count %1 does not match the %2 blocks of the rows.</source>
        <translation>ブロック数 %1 が行のブロック数 %2 と合いません。</translation>
    </message>
    <message>
        <source>Block %1 has no points.</source>
        <translation>ブロック %1 の点数が 0 です。</translation>
    </message>
    <message>
        <source>Row %1 lies at %2 eV, an angle the crystal cannot reach.</source>
        <translation>行 %1 は %2 eV で、分光結晶が届かない角度です。</translation>
    </message>
    <message>
        <source>Entry %1 writes the same data file [%2]: its data would be overwritten.</source>
        <translation>項目 %1 と同じデータファイル [%2] に書き込みます: データが上書きされます。</translation>
    </message>
    <message>
        <source>No data file name: the measurement program chooses the name.</source>
        <translation>データファイル名がありません: 名前は測定プログラムが決めます。</translation>
    </message>
    <message>
        <source>Block %1: the measuring time [%2] is not a number.</source>
        <translation>ブロック %1: 測定時間 [%2] が数値ではありません。</translation>
    </message>
</context>
<context>
    <name>ScheduleEdit</name>
    <message>
        <source>Schedule Editor</source>
        <translation>スケジュール編集</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>コピー</translation>
    </message>
    <message>
        <source>In.U.</source>
        <translation>上に挿入</translation>
    </message>
    <message>
        <source>Cut</source>
        <translation>切取</translation>
    </message>
    <message>
        <source>In.D.</source>
        <translation>下に挿入</translation>
    </message>
    <message>
        <source>E.</source>
        <translation>エラー</translation>
    </message>
    <message>
        <source>W.</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Exec</source>
        <translation>実行</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Either one is necessary.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;どちらか一方が必要です。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Holder No.</source>
        <translation>ホルダー番号</translation>
    </message>
    <message>
        <source>Req. (Eiter)</source>
        <translation>必須 (どちらか)</translation>
    </message>
    <message>
        <source>Sample ID</source>
        <translation>試料 ID</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;To identify the sample to beam line staff.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;ビームライン担当者が試料を識別するためのものです。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Target Element is necessary, while proper Edge is selected for the element whenblank.&lt;/p&gt;&lt;p&gt;Target Element can be specified by name, like as &apos;Cu&apos;, or number, like as &apos;29&apos; for Cu.&lt;/p&gt;&lt;p&gt;Target Edge can be specified by name, &apos;K&apos;, &apos;L1&apos;, &apos;L2&apos;, or &apos;L3&apos;, or number 0, 1, 2, or 3 for K, L1, L2, or L3, respectively.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;対象元素は必須です。吸収端は空欄なら元素に合ったものが選ばれます。&lt;/p&gt;&lt;p&gt;対象元素は &apos;Cu&apos; のような元素記号、または Cu なら &apos;29&apos; のような原子番号で指定できます。&lt;/p&gt;&lt;p&gt;吸収端は &apos;K&apos;、&apos;L1&apos;、&apos;L2&apos;、&apos;L3&apos; の名前、またはそれぞれ 0、1、2、3 の番号で指定できます。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Target Element is necessary, while proper Edge is selected for the element whenblank.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;対象元素は必須です。吸収端は空欄なら元素に合ったものが選ばれます。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Target Elm.</source>
        <translation>対象元素</translation>
    </message>
    <message>
        <source>Req.</source>
        <translation>必須</translation>
    </message>
    <message>
        <source>Target Edge</source>
        <translation>吸収端</translation>
    </message>
    <message>
        <source>Opt.</source>
        <translation>任意</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;A Series of file name is automatically generated when blank.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;空欄の場合、連番のファイル名が自動で付けられます。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>File Name</source>
        <translation>ファイル名</translation>
    </message>
    <message>
        <source>Opt. (Gen. Auto)</source>
        <translation>任意 (自動生成)</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;The message is written in Meas. File as a comment.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;この文は測定ファイルにコメントとして書き込まれます。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Sample Description/Comment</source>
        <translation>試料の説明/コメント</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Select reference sample by name or ID if necessary.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;必要なら参照試料を名前または ID で選んでください。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Ref. Sample</source>
        <translation>参照試料</translation>
    </message>
    <message>
        <source>Opt. (Foil)</source>
        <translation>任意 (箔)</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Meas. Dark :&lt;/p&gt;&lt;p&gt;&apos;-&apos; : Depending on situations&lt;/p&gt;&lt;p&gt;&apos;Y&apos; : In Any case&lt;/p&gt;&lt;p&gt;&apos;N&apos; : Never &lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;ダーク測定 :&lt;/p&gt;&lt;p&gt;&apos;-&apos; : 状況に応じて行う&lt;/p&gt;&lt;p&gt;&apos;Y&apos; : 必ず行う&lt;/p&gt;&lt;p&gt;&apos;N&apos; : 行わない&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>M. Dark</source>
        <translation>ダーク測定</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Tuning :&lt;/p&gt;&lt;p&gt;&apos;-&apos; : Depending on situations&lt;/p&gt;&lt;p&gt;&apos;Y&apos; : In Any case&lt;/p&gt;&lt;p&gt;&apos;N&apos; : Never &lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;チューニング :&lt;/p&gt;&lt;p&gt;&apos;-&apos; : 状況に応じて行う&lt;/p&gt;&lt;p&gt;&apos;Y&apos; : 必ず行う&lt;/p&gt;&lt;p&gt;&apos;N&apos; : 行わない&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Tuning</source>
        <translation>チューニング</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;As default, a proper Crystal is selected for the target.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;既定では対象元素に合った分光結晶が選ばれます。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Mono. Cryst.</source>
        <translation>分光結晶</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;As default, scan-type is &apos;Quick&apos; and meas-mode is &apos;Trans&apos;.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;既定ではスキャン種別は &apos;Quick&apos;、測定モードは &apos;Trans&apos; です。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Scan Type</source>
        <translation>スキャン種別</translation>
    </message>
    <message>
        <source>Opt. (Q.)</source>
        <translation>任意 (クイック)</translation>
    </message>
    <message>
        <source>Meas. Mode</source>
        <translation>測定モード</translation>
    </message>
    <message>
        <source>Opt. (T.)</source>
        <translation>任意 (透過)</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;There are 3 ways to setup measurement block.&lt;/p&gt;&lt;p&gt;1. Standard : Select standard setup from XAFS/XANES/EXAFS.&lt;/p&gt;&lt;p&gt;2. Def. File : Select a block-definition file.&lt;/p&gt;&lt;p&gt;3. Def. User : Set up measurement block parameters here. &lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;測定ブロックの設定方法は 3 通りあります。&lt;/p&gt;&lt;p&gt;1. Standard : XAFS/XANES/EXAFS の標準設定から選びます。&lt;/p&gt;&lt;p&gt;2. Def. File : ブロック定義ファイルを選びます。&lt;/p&gt;&lt;p&gt;3. Def. User : 測定ブロックのパラメータをここで設定します。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Block Def. Type</source>
        <translation>ブロック定義方法</translation>
    </message>
    <message>
        <source>Opt. (S.)</source>
        <translation>任意 (標準)</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;XAFS : Meas. as wide as EXAFS with fine steps in XANES region.&lt;/p&gt;&lt;p&gt;XANES : Meas. in XANES region.&lt;/p&gt;&lt;p&gt;EXAFS : Meas as wide as EXAFS and not with so fine step around the absorption edge. &lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;XAFS : EXAFS 領域まで広く、XANES 領域は細かいステップで測定します。&lt;/p&gt;&lt;p&gt;XANES : XANES 領域を測定します。&lt;/p&gt;&lt;p&gt;EXAFS : EXAFS 領域まで広く、吸収端付近はあまり細かくないステップで測定します。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Std. Type</source>
        <translation>標準種別</translation>
    </message>
    <message>
        <source>Opt.(XAFS)</source>
        <translation>任意 (XAFS)</translation>
    </message>
    <message>
        <source>Def. File</source>
        <translation>定義ファイル</translation>
    </message>
    <message>
        <source>Sel.</source>
        <translation>選択</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Block definition file is written with user defined block parameters.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;ユーザー定義のブロックパラメータをブロック定義ファイルに書き出します。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Opt./Req.</source>
        <translation>任意/必須</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Meas. time in sec.&lt;/p&gt;&lt;p&gt;Multi-numbers can be written like as &amp;quot;1, 1, 5, 10&amp;quot; for multi-blocks.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;測定時間 (秒) です。&lt;/p&gt;&lt;p&gt;複数ブロックでは &amp;quot;1, 1, 5, 10&amp;quot; のように複数の値を書けます。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Meas. Time(s)</source>
        <translation>測定時間(s)</translation>
    </message>
    <message>
        <source>Opt. (1/300)</source>
        <translation>任意 (1/300)</translation>
    </message>
    <message>
        <source>Blocks</source>
        <translation>ブロック数</translation>
    </message>
    <message>
        <source>Unit</source>
        <translation>単位</translation>
    </message>
    <message>
        <source>to Abs.</source>
        <translation>絶対値へ</translation>
    </message>
    <message>
        <source>to Rel.</source>
        <translation>相対値へ</translation>
    </message>
    <message>
        <source>No. Erros</source>
        <translation>エラーなし</translation>
    </message>
    <message>
        <source>No. Warnings</source>
        <translation>警告なし</translation>
    </message>
    <message>
        <source>Holder No. or Sample ID must be specified.</source>
        <translation>ホルダー番号か試料 ID を指定してください。</translation>
    </message>
    <message>
        <source>Target Element must be specified.</source>
        <translation>対象元素を指定してください。</translation>
    </message>
    <message>
        <source>Meas. Times: &quot;%1&quot; is not a number.</source>
        <translation>測定時間: 「%1」は数値ではありません。</translation>
    </message>
    <message>
        <source>Blocks: &quot;%1&quot; is not a count from 1 to %2; %3 is used.</source>
        <translation>ブロック数: 「%1」は 1 から %2 までの数ではありません。%3 を使います。</translation>
    </message>
    <message>
        <source>Start of block %1: &quot;%2&quot; is not a position.</source>
        <translation>ブロック %1 の開始: 「%2」は位置ではありません。</translation>
    </message>
    <message>
        <source>Points of block %1: &quot;%2&quot; is not a number of points.</source>
        <translation>ブロック %1 の点数: 「%2」は点数ではありません。</translation>
    </message>
    <message>
        <source>Delta of block %1: &quot;%2&quot; is not a step width.</source>
        <translation>ブロック %1 の刻み: 「%2」は刻み幅ではありません。</translation>
    </message>
    <message>
        <source>Errors</source>
        <translation>エラー</translation>
    </message>
    <message>
        <source>Warnings</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Block definition file not used, the entry keeps its blocks: %1</source>
        <translation>ブロック定義ファイルは使いません。項目は自身のブロックを保ちます: %1</translation>
    </message>
    <message>
        <source>%1 holds a control character (such as a tab or NUL).</source>
        <translation>%1 に制御文字 (タブや NUL など) が含まれています。</translation>
    </message>
    <message>
        <source>Click to show the prompts</source>
        <translation>クリックで指示ウィンドウを表示</translation>
    </message>
    <message>
        <source>%1 is %2 characters long: a command to the measurement program carries at most %3.</source>
        <translation>%1 は %2 文字あります。測定プログラムへのコマンドに載せられるのは %3 文字までです。</translation>
    </message>
    <message>
        <source>%1 [%2] holds a blank: the measurement program takes what follows it as another parameter.</source>
        <translation>%1 [%2] に空白が含まれています。測定プログラムは空白の後を別のパラメータとして受け取ります。</translation>
    </message>
</context>
<context>
    <name>SpectrumWindow</name>
    <message>
        <source>No spectrum</source>
        <translation>スペクトルなし</translation>
    </message>
    <message>
        <source>Energy (eV)</source>
        <translation>エネルギー (eV)</translation>
    </message>
    <message>
        <source>Spectrum</source>
        <translation>スペクトル</translation>
    </message>
    <message>
        <source>μ(E) with the pre- and post-edge fits</source>
        <translation>μ(E) とプレエッジ・ポストエッジのフィット</translation>
    </message>
    <message>
        <source>Normalised μ(E)</source>
        <translation>規格化 μ(E)</translation>
    </message>
    <message>
        <source>Spectrum - %1</source>
        <translation>スペクトル - %1</translation>
    </message>
    <message>
        <source>No entry checked yet</source>
        <translation>まだ確認された測定はありません</translation>
    </message>
    <message>
        <source>E0 %1 eV (%2 eV from %3 %4), step %5, noise %6, %7 dropouts, %8 glitches</source>
        <translation>E0 %1 eV (%3 %4 から %2 eV), エッジジャンプ %5, ノイズ %6, I0 低下 %7 点, グリッチ %8 点</translation>
    </message>
    <message>
        <source>μ(E)</source>
        <translation>μ(E)</translation>
    </message>
    <message>
        <source>normalised μ(E)</source>
        <translation>規格化 μ(E)</translation>
    </message>
</context>
<context>
    <name>Stars</name>
    <message>
        <source>Stars Settings</source>
        <translation>Stars 設定</translation>
    </message>
    <message>
        <source>Stars:</source>
        <translation>Stars:</translation>
    </message>
    <message>
        <source>Name on Stares</source>
        <translation>Stars ノード名</translation>
    </message>
    <message>
        <source>Key File Name</source>
        <translation>キーファイル名</translation>
    </message>
    <message>
        <source>Host</source>
        <translation>ホスト</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>ポート</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>操作</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>接続</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状態</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>未接続</translation>
    </message>
    <message>
        <source>Port [%1] is out of range (0 to 65535); not connecting.</source>
        <translation>ポート [%1] が範囲外 (0～65535) のため接続しません。</translation>
    </message>
    <message>
        <source>Connected To Stars</source>
        <translation>Stars に接続しました</translation>
    </message>
    <message>
        <source>opening key file [%1]</source>
        <translation>キーファイル [%1] を開いています</translation>
    </message>
    <message>
        <source>Can&apos;t open key file [%1]</source>
        <translation>キーファイル [%1] を開けません</translation>
    </message>
    <message>
        <source>I have no key to exchange with Stars.</source>
        <translation>Stars と交換するキーがありません。</translation>
    </message>
    <message>
        <source>sending key [%1][%2]</source>
        <translation>キー送信 [%1][%2]</translation>
    </message>
    <message>
        <source>---- Snd %1</source>
        <translation>---- 送信 %1</translation>
    </message>
    <message>
        <source>Key file [%1] is not a regular file of at most 1 MiB: not logging in.</source>
        <translation>キーファイル [%1] は 1 MiB 以下の通常ファイルではありません。ログインしません。</translation>
    </message>
    <message>
        <source>Cannot reach the STARS server at %1:%2: %3</source>
        <translation>STARS サーバー %1:%2 に接続できません: %3</translation>
    </message>
    <message>
        <source>; trying again every %1 s</source>
        <translation>。%1 秒ごとに再試行します</translation>
    </message>
</context>
<context>
    <name>Startup</name>
    <message>
        <source>Configuration %1 (named on the command line)</source>
        <translation>設定 %1 (コマンドラインで指定)</translation>
    </message>
    <message>
        <source>Configuration %1 (in the working directory)</source>
        <translation>設定 %1 (作業ディレクトリ)</translation>
    </message>
    <message>
        <source>Configuration %1 (the user&apos;s)</source>
        <translation>設定 %1 (ユーザーの設定)</translation>
    </message>
    <message>
        <source>Configuration %1 (the computer&apos;s)</source>
        <translation>設定 %1 (このコンピューターの設定)</translation>
    </message>
    <message>
        <source>No configuration found; looked at %1</source>
        <translation>設定が見つかりません。探した場所: %1</translation>
    </message>
</context>
<context>
    <name>StoredRun</name>
    <message>
        <source>Entry %1 is stored twice.</source>
        <translation>項目 %1 が二重に保存されています。</translation>
    </message>
    <message>
        <source>Entry %1 is missing from the stored schedule.</source>
        <translation>保存されたスケジュールに項目 %1 がありません。</translation>
    </message>
    <message>
        <source>no fields are stored</source>
        <translation>フィールドが保存されていません</translation>
    </message>
    <message>
        <source>Entry %1: %2</source>
        <translation>項目 %1: %2</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>The interrupted entry %1 is not in the schedule as it was.</source>
        <translation>中断した項目 %1 が実行時のスケジュールにありません。</translation>
    </message>
</context>
<context>
    <name>Watch</name>
    <message>
        <source>the STARS server closed the connection</source>
        <translation>the STARS server closed the connection</translation>
    </message>
    <message>
        <source>no login within %1 s</source>
        <translation>no login within %1 s</translation>
    </message>
    <message>
        <source>no heartbeat from %1 in %2 s: it is gone, or it does not publish (PUBLISH_RUN_STATE 1, the same HEARTBEAT_S)</source>
        <translation>no heartbeat from %1 in %2 s: it is gone, or it does not publish (PUBLISH_RUN_STATE 1, the same HEARTBEAT_S)</translation>
    </message>
    <message>
        <source>no heartbeat from %1 for %2 s: it is gone</source>
        <translation>no heartbeat from %1 for %2 s: it is gone</translation>
    </message>
    <message>
        <source>a line from the server is too long</source>
        <translation>a line from the server is too long</translation>
    </message>
    <message>
        <source>login as %1 refused: %2</source>
        <translation>login as %1 refused: %2</translation>
    </message>
    <message>
        <source>%1 left the STARS server</source>
        <translation>%1 left the STARS server</translation>
    </message>
    <message>
        <source>%1 is on the STARS server again</source>
        <translation>%1 is on the STARS server again</translation>
    </message>
    <message>
        <source>the server refused flgon %1: %2</source>
        <translation>the server refused flgon %1: %2</translation>
    </message>
    <message>
        <source>%1 is not on the STARS server</source>
        <translation>%1 is not on the STARS server</translation>
    </message>
    <message>
        <source>watching %1 as %2 (heartbeat every %3 s)</source>
        <translation>watching %1 as %2 (heartbeat every %3 s)</translation>
    </message>
    <message>
        <source>lost the STARS server (%1): %2 cannot be watched</source>
        <translation>lost the STARS server (%1): %2 cannot be watched</translation>
    </message>
    <message>
        <source>cannot log in to the STARS server: %1</source>
        <translation>cannot log in to the STARS server: %1</translation>
    </message>
</context>
</TS>
