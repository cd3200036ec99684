/*
 * Checks TraceLog. formatLine() builds one CR LF line stamped "HH:mm:ss:zzz", with control
 * characters escaped. WriteLog() writes only while a file is open, and WriteTraceLog() also needs
 * the trace switch on. OpenLogFile() truncates the file, replaces any file already open, and
 * reports failure in a result. Writers on many threads must produce whole lines, even while the
 * file closes, and free functions with the same names reach a process-wide instance. Tests read
 * the file back through lineTexts(), which turns malformed content into a one-element list
 * describing the fault, so the comparison shows it.
 */
#include "common/TraceLog.h"
#include "common/Text.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTime>
#include <QtTest>

#include <thread>
#include <vector>

using namespace kerno;

namespace {

// A missing or unreadable file reads as empty, which lineTexts() turns into no lines.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Every line of the file: "HH:mm:ss:zzz", two blanks, the text; returns the texts, or fails.
QStringList lineTexts(const QByteArray &content)
{
    static const QRegularExpression line(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d  (.*)$"));
    QStringList texts;
    if (content.isEmpty())
        return texts;
    // Every line, the last included, ends with CR LF; content without that ending is rejected as a
    // whole.
    if (!content.endsWith("\r\n"))
        return {QStringLiteral("<no CR LF at the end>")};
    // Chopping the final CR LF leaves each earlier line with its CR still on, and the last line
    // with none.
    const QList<QByteArray> lines = content.chopped(2).split('\n');
    for (const QByteArray &raw : lines) {
        // Only the last piece may lack a CR; anywhere else, a missing CR means a bare LF inside
        // the file.
        if (!raw.endsWith('\r') && &raw != &lines.last())
            return {QStringLiteral("<bare LF>")};
        // The text is decoded from the local 8-bit encoding, the same encoding the log is written
        // in.
        const QString text = toText(raw.endsWith('\r') ? raw.chopped(1) : raw);
        const auto m = line.match(text);
        if (!m.hasMatch())
            return {QStringLiteral("<bad line: %1>").arg(text)};
        texts.append(m.captured(1));
    }
    return texts;
}

} // namespace

class TestTraceLog : public QObject
{
    Q_OBJECT

private slots:
    void lineForm_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("padded") << QTime(9, 5, 7, 42) << "TCP R:A10B" << "09:05:07:042  TCP R:A10B\r\n";
        QTest::newRow("wide") << QTime(23, 59, 59, 999) << "x" << "23:59:59:999  x\r\n";
        // An empty text still gets its two blanks and its CR LF.
        QTest::newRow("midnight") << QTime(0, 0) << "" << "00:00:00:000  \r\n";
        // Names and codes from devices and files are logged too: an escape sequence or a line break
        // in them must neither reach the terminal the log is shown on nor forge a line.
        QTest::newRow("controls escaped") << QTime(1, 2, 3, 4) << "Door\x1b[2J\r\n01:02:03:004  forged\x7f\u0085"
                                          << "01:02:03:004  Door\\x1B[2J\\x0D\\x0A01:02:03:004  forged\\x7F\\x85\r\n";
        // Tabs and printable non-ASCII characters pass through unchanged.
        QTest::newRow("tab and text kept") << QTime(1, 2, 3, 4) << "a\tb \u00e9\u4e2d" << "01:02:03:004  a\tb \u00e9\u4e2d\r\n";
    }
    void lineForm()
    {
        QFETCH(QTime, time);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(TraceLog::formatLine(time, text), expected);
    }

    // WriteLog follows the open file, WriteTraceLog the trace switch.
    void switches()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("trace.log"));
        TraceLog log;
        // Dropped, because no file is open yet.
        log.WriteLog(QStringLiteral("before open"));
        QVERIFY(log.OpenLogFile(path).ok());
        QVERIFY(log.isOpen());
        log.WriteLog(QStringLiteral("event"));
        // Dropped, because the trace switch is still off even though the file is open.
        log.WriteTraceLog(QStringLiteral("traffic while off"));
        log.SetTraceEnabled(true);
        log.WriteTraceLog(QStringLiteral("UDP S:127.0.0.1 A1B2"));
        log.WriteLog(QStringLiteral("Z\u00fcrich"));
        log.SetTraceEnabled(false);
        log.WriteTraceLog(QStringLiteral("traffic after off"));
        log.CloseLogFile();
        QVERIFY(!log.isOpen());
        // Dropped after the close, so the file holds only the three lines written in between.
        log.WriteLog(QStringLiteral("after close"));

        const QByteArray content = readAll(path);
        QCOMPARE(lineTexts(content), (QStringList{QStringLiteral("event"), QStringLiteral("UDP S:127.0.0.1 A1B2"),
                                                  QStringLiteral("Z\u00fcrich")}));
        // Written in the system code page.
        QVERIFY(content.contains(toBytes(QStringLiteral("  Z\u00fcrich\r\n"))));
    }

    void traceOnWithoutFile()
    {
        TraceLog log;
        log.SetTraceEnabled(true);
        log.WriteTraceLog(QStringLiteral("nowhere to go"));
        log.WriteLog(QStringLiteral("nowhere either"));
        // The switch keeps its state with no file open, and both writes are dropped silently.
        QVERIFY(log.traceEnabled());
        QVERIFY(!log.isOpen());
    }

    void openTruncatesAndReopens()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("a.log"));
        const QString second = dir.filePath(QStringLiteral("b.log"));
        {
            QFile f(first);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // This content must disappear, because opening truncates the file.
            f.write("old content\r\n");
        }
        TraceLog log;
        QVERIFY(log.OpenLogFile(first).ok());
        log.WriteLog(QStringLiteral("one"));
        // Opening again while a file is open moves to the new file, so "one" stays in the first
        // file only.
        QVERIFY(log.OpenLogFile(second).ok()); // the first file is closed, not leaked
        log.WriteLog(QStringLiteral("two"));
        log.CloseLogFile();
        QCOMPARE(lineTexts(readAll(first)), QStringList{QStringLiteral("one")});
        QCOMPARE(lineTexts(readAll(second)), QStringList{QStringLiteral("two")});
    }

    void openFailure()
    {
        QTemporaryDir dir;
        TraceLog log;
        // Missing parent folders are not created, so the open fails.
        const auto opened = log.OpenLogFile(dir.filePath(QStringLiteral("no/such/folder/x.log")));
        QVERIFY(!opened.ok());
        QVERIFY(!opened.error().isEmpty());
        QVERIFY(!log.isOpen());
        // Writes to a log whose open failed are ignored.
        log.WriteLog(QStringLiteral("ignored"));
    }

    // Lines from several threads must never interleave inside a line.
    void concurrentWritersWriteWholeLines()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("threads.log"));
        TraceLog log;
        QVERIFY(log.OpenLogFile(path).ok());
        log.SetTraceEnabled(true);
        constexpr int threads = 8;
        constexpr int perThread = 400;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&log, t] {
                // Forty letters per thread make lines long enough that mixing inside a line would
                // be caught by lineTexts.
                const QString padding(40, QLatin1Char('A' + t));
                for (int i = 0; i < perThread; ++i) {
                    const QString text = QStringLiteral("t%1 n%2 %3").arg(t).arg(i).arg(padding);
                    // Odd-numbered lines go through the trace path and even-numbered ones through
                    // the plain path, so both paths are mixed.
                    if (i % 2)
                        log.WriteTraceLog(text);
                    else
                        log.WriteLog(text);
                }
            });
        }
        for (auto &w : workers)
            w.join();
        log.CloseLogFile();

        const QStringList texts = lineTexts(readAll(path));
        // 8 threads × 400 lines gives 3200; a malformed line would collapse lineTexts to a single
        // marker and fail this count.
        QCOMPARE(texts.size(), threads * perThread);
        // Every expected line must be found whole.
        QSet<QString> seen(texts.cbegin(), texts.cend());
        for (int t = 0; t < threads; ++t)
            for (int i = 0; i < perThread; ++i)
                QVERIFY(seen.contains(
                    QStringLiteral("t%1 n%2 %3").arg(t).arg(i).arg(QString(40, QLatin1Char('A' + t)))));
    }

    // Writers still running while the log is closed: nothing is lost mid-line and nothing crashes.
    void closeWhileWriting()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("closing.log"));
        TraceLog log;
        QVERIFY(log.OpenLogFile(path).ok());
        log.SetTraceEnabled(true);
        std::atomic<bool> stop = false;
        std::vector<std::thread> workers;
        for (int t = 0; t < 4; ++t)
            workers.emplace_back([&] {
                while (!stop)
                    log.WriteTraceLog(QStringLiteral("UDP R:127.0.0.1 A1B5"));
            });
        QTest::qSleep(20);
        // Tracing stops and the file closes while the writers keep calling.
        log.SetTraceEnabled(false);
        log.CloseLogFile();
        // The writers keep running past the close, so writes to a closed log are exercised too.
        QTest::qSleep(5);
        stop = true;
        for (auto &w : workers)
            w.join();
        const QStringList texts = lineTexts(readAll(path));
        // At least one line must have made it in during the 20 ms before closing.
        QVERIFY(!texts.isEmpty());
        for (const QString &t : texts)
            QCOMPARE(t, QStringLiteral("UDP R:127.0.0.1 A1B5"));
    }

    void processWideLog()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Kerno_Device_Trans.log"));
        // instance() returns the same object on every call.
        QCOMPARE(&TraceLog::instance(), &TraceLog::instance());
        // Only the shared log is used here, and no earlier test opened it.
        QVERIFY(!TraceLog::instance().isOpen());
        QVERIFY(OpenLogFile(path).ok());
        SetTraceEnabled(true);
        WriteLog(QStringLiteral("Connect"));
        WriteTraceLog(QStringLiteral("TCP S:00"));
        SetTraceEnabled(false);
        CloseLogFile();
        // Dropped, because the shared log is already closed.
        WriteLog(QStringLiteral("late"));
        // Lines written through the free functions land in the shared log's file.
        QCOMPARE(lineTexts(readAll(path)), (QStringList{QStringLiteral("Connect"), QStringLiteral("TCP S:00")}));
    }
};

QTEST_GUILESS_MAIN(TestTraceLog)
#include "tst_tracelog.moc"
