/*
 * Checks the language-file support. It covers splitting comma lines with double-quoted fields,
 * parsing one line into a label and two values, and splitting text on any line ending. It also
 * covers choosing the encoding from a byte order mark and loading one ResLanguage.<key> file.
 * TResLanguageManager is checked for its choice of current language, label lookup with a default,
 * and warnings for bad lines or unreadable files. Each loading test writes its files into a fresh
 * temporary folder, so tests share no state.
 */
#include "i18n/QuotedFields.h"
#include "i18n/TResLanguageManager.h"
#include "i18n/TextFileLines.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace kerno;

namespace {

// A failing QVERIFY returns from this helper only; the calling test keeps running, but the failure
// is already recorded.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestLanguages : public QObject
{
    Q_OBJECT

private slots:
    void splitFields_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<bool>("wellFormed");
        QTest::newRow("plain") << "a,b,c" << QStringList{"a", "b", "c"} << true;
        // Only commas split: spaces stay inside fields, including the leading space of " c d".
        QTest::newRow("spaces do not split") << "a b, c d" << QStringList{"a b", " c d"} << true;
        QTest::newRow("quoted comma") << "KEY,\"one, two\",x" << QStringList{"KEY", "one, two", "x"}
                                      << true;
        // A quote after a blank still protects the comma and is dropped, while the blank is kept:
        // the field is " a,b".
        QTest::newRow("blank before quote") << "KEY, \"a,b\"" << QStringList{"KEY", " a,b"} << true;
        // Inside a quoted field a doubled quote gives one literal quote.
        QTest::newRow("doubled quote") << "\"say \"\"hi\"\"\"" << QStringList{"say \"hi\""} << true;
        // A quote in the middle of an unquoted field is kept as text and does not start quoting.
        QTest::newRow("quote inside unquoted field") << "a\"b,c" << QStringList{"a\"b", "c"} << true;
        QTest::newRow("trailing separator") << "a," << QStringList{"a", ""} << true;
        // An empty line gives one empty field, not none.
        QTest::newRow("empty") << "" << QStringList{""} << true;
        // Broken quoting still returns the fields it could take, but wellFormed reports false;
        // text after a closing quote is appended ("ab") and also flags the line.
        QTest::newRow("unterminated") << "KEY,\"a,b" << QStringList{"KEY", "a,b"} << false;
        QTest::newRow("text after quote") << "\"a\"b,c" << QStringList{"ab", "c"} << false;
    }
    void splitFields()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, fields);
        QFETCH(bool, wellFormed);
        const QuotedFields split = splitQuotedFields(line);
        QCOMPARE(split.fields, fields);
        QCOMPARE(split.wellFormed(), wellFormed);
    }

    void parseLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("value2");
        // The first three fields are trimmed, and any beyond them are ignored; absent fields come
        // back empty.
        QTest::newRow("three fields trimmed") << "  KEY , Some value ,  second  " << "KEY"
                                              << "Some value" << "second";
        QTest::newRow("missing fields stay empty") << "KEY" << "KEY" << "" << "";
        QTest::newRow("further fields ignored") << "K,V,W,X,Y" << "K" << "V" << "W";
        QTest::newRow("quoted value with comma") << "K,\"Door, main\",x" << "K" << "Door, main"
                                                 << "x";
        QTest::newRow("empty value") << "K,,x" << "K" << "" << "x";
    }
    void parseLine()
    {
        QFETCH(QString, line);
        QFETCH(QString, label);
        QFETCH(QString, value);
        QFETCH(QString, value2);
        const auto item = TResLanguage::parseLine(line);
        QCOMPARE(item->Lang_Label(), label);
        QCOMPARE(item->Lang_Value(), value);
        QCOMPARE(item->Lang_Value2(), value2);
    }

    void linesOfEveryEnding()
    {
        // CRLF, LF and lone CR each end a line; a trailing ending adds no empty last line, but an
        // empty line between endings is kept, and empty input has no lines.
        QCOMPARE(splitTextLines("a\r\nb\nc\rd"), (QStringList{"a", "b", "c", "d"}));
        QCOMPARE(splitTextLines("a\r\n\r\nb\r\n"), (QStringList{"a", "", "b"}));
        QCOMPARE(splitTextLines(""), QStringList{});
    }

    void byteOrderMarkSelectsEncoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QString text = QStringLiteral("K,Tür");
        // Each row uses a different byte order mark; decoding must pick the encoding from it and
        // strip the mark, giving the same text for all three.
        QTest::newRow("utf-8") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        QStringEncoder le(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
        QTest::newRow("utf-16le") << QByteArray(le.encode(text));
        QStringEncoder be(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom);
        QTest::newRow("utf-16be") << QByteArray(be.encode(text));
    }
    void byteOrderMarkSelectsEncoding()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(decodeTextFileBytes(bytes), QStringLiteral("K,Tür"));
    }

    void loadFileKeysAndLookups()
    {
        QTemporaryDir dir;
        // The empty line and the line of spaces are skipped, and MESG_TEXT_1200 appears twice, so
        // four items remain.
        writeBytes(dir.filePath("ResLanguage.ENU"),
                   "MESG_TEXT_1200,Version,v2\r\n\r\n   \r\nMESG_TEXT_ICON_ParaGroup1,Audio\r\n"
                   "MESG_TEXT_EMPTY,,x\r\nMESG_TEXT_1200,Second,\r\n");
        TResLanguage language;
        QVERIFY(language.LoadFromFile(dir.filePath("ResLanguage.ENU")).ok());
        QCOMPARE(language.Lang_Prefix(), QStringLiteral("ENU"));
        QCOMPARE(language.Count(), 4); // blank lines skipped
        QCOMPARE(language.GetItems(0)->Lang_Value2(), QStringLiteral("v2"));
        // Indexes out of range, 4 and -1, give null.
        QVERIFY(language.GetItems(4) == nullptr);
        QVERIFY(language.GetItems(-1) == nullptr);
        // Duplicates are kept as items, but lookup returns the first in file order.
        QCOMPARE(language.GetValues("MESG_TEXT_1200"), QStringLiteral("Version")); // first wins
        QCOMPARE(language.GetValues("absent"), QString());
    }

    void unreadableFileFails()
    {
        TResLanguage language;
        const auto loaded = language.LoadFromFile("/nonexistent/ResLanguage.ENU");
        QVERIFY(!loaded.ok());
        // The error text names the file that could not be read.
        QVERIFY(loaded.error().contains("ResLanguage.ENU"));
    }

    // ENU wins whatever the directory order; without it the first loaded language is current.
    void currentLanguageAfterLoad_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("current");
        QTest::newRow("ENU among others") << QStringList{"CHS", "ENU", "RUS"} << "ENU";
        QTest::newRow("ENU sorted first") << QStringList{"AAA", "ENU"} << "ENU";
        // The preferred key matches without regard to case, so enu is chosen over CHS.
        QTest::newRow("lower-case enu") << QStringList{"CHS", "enu"} << "enu";
        QTest::newRow("only CHS") << QStringList{"CHS"} << "CHS";
        // CHS is current even though RUS is written first, so the first loaded follows file names,
        // not creation order.
        QTest::newRow("no ENU: first loaded") << QStringList{"RUS", "CHS"} << "CHS";
    }
    void currentLanguageAfterLoad()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, current);
        QTemporaryDir dir;
        for (const QString &key : keys)
            writeBytes(dir.filePath("ResLanguage." + key), "LANG," + key.toLatin1() + "\n");
        // Other.ENU has the extension but not the ResLanguage. stem; the Count check shows it is
        // not loaded.
        writeBytes(dir.filePath("Other.ENU"), "LANG,not a language file\n");
        TResLanguageManager manager;
        manager.LoadFromPath(dir.path());
        QCOMPARE(manager.Count(), keys.size());
        QVERIFY(manager.CurrLanguage());
        QCOMPARE(manager.CurrLanguage()->Lang_Prefix(), current);
        // Each file maps LANG to its own key, so the lookup confirms which file is current.
        QCOMPARE(manager.GetLabelValue("LANG", "-"), current);
    }

    void emptyManagerGivesDefaults()
    {
        TResLanguageManager manager;
        QTemporaryDir dir;
        // A folder that does not exist leaves the manager empty: lookups return the given default,
        // and SetLanguage finds nothing to select.
        manager.LoadFromPath(dir.filePath("missing"));
        QCOMPARE(manager.Count(), 0);
        QVERIFY(manager.CurrLanguage() == nullptr);
        QCOMPARE(manager.GetLabelValue("MESG_TEXT_1200", "1200"), QStringLiteral("1200"));
        manager.SetLanguage("ENU");
        QVERIFY(manager.CurrLanguage() == nullptr);
    }

    void setLanguageRules()
    {
        TResLanguageManager manager;
        auto add = [&manager](const QString &key, const QString &value) {
            auto language = std::make_unique<TResLanguage>();
            language->setLang_Prefix(key);
            language->addItem(std::make_unique<TResLanguageItem>("LANG", value, QString()));
            manager.addLanguage(std::move(language));
        };
        add("ENU", "first");
        add("CHS", "chs");
        add("enu", "second");
        manager.SetLanguage("Enu");
        // Several keys match without regard to case: the last loaded wins.
        QCOMPARE(manager.GetLabelValue("LANG", "-"), QStringLiteral("second"));
        // An unknown key leaves the current language as it was.
        manager.SetLanguage("DEU");
        QCOMPARE(manager.GetLabelValue("LANG", "-"), QStringLiteral("second"));
        manager.SetLanguage("chs");
        QCOMPARE(manager.GetLabelValue("LANG", "-"), QStringLiteral("chs"));
    }

    void labelLookupRules_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("expected");
        QTest::newRow("found") << "MESG_TEXT_ICON_ParaGroup1" << "Audio";
        // Labels match case-sensitively, unlike language keys.
        QTest::newRow("key case differs") << "mesg_text_icon_paragroup1" << "default";
        QTest::newRow("group number differs") << "MESG_TEXT_ICON_ParaGroup2" << "default";
        // An empty value, or one of only spaces after trimming, counts as missing and yields the
        // default.
        QTest::newRow("empty value") << "MESG_TEXT_EMPTY" << "default";
        QTest::newRow("blank value trimmed to empty") << "MESG_TEXT_BLANK" << "default";
        QTest::newRow("quoted value") << "MESG_TEXT_Q" << "Door, main";
    }
    void labelLookupRules()
    {
        QFETCH(QString, label);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        writeBytes(dir.filePath("ResLanguage.ENU"),
                   "MESG_TEXT_ICON_ParaGroup1,Audio\nMESG_TEXT_EMPTY,\nMESG_TEXT_BLANK,   ,x\n"
                   "MESG_TEXT_Q,\"Door, main\"\n");
        TResLanguageManager manager;
        manager.LoadFromPath(dir.path());
        QCOMPARE(manager.GetLabelValue(label, "default"), expected);
    }

    // A hand-edited file with a broken quote still loads, and the installer is told where.
    void malformedLinesAreReportedAndKept()
    {
        QTemporaryDir dir;
        writeBytes(dir.filePath("ResLanguage.ENU"),
                   "GOOD,one\n\nBROKEN,\"open quote, never closed\n,no key\nLAST,two\n");
        TResLanguageManager manager;
        manager.LoadFromPath(dir.path());
        QCOMPARE(manager.GetLabelValue("GOOD", "-"), QStringLiteral("one"));
        QCOMPARE(manager.GetLabelValue("BROKEN", "-"), QStringLiteral("open quote, never closed"));
        QCOMPARE(manager.GetLabelValue("LAST", "-"), QStringLiteral("two"));
        const LanguageLoadWarnings &warnings = manager.loadWarnings();
        QCOMPARE(warnings.size(), 2);
        QCOMPARE(warnings.at(0).line, 3);
        QCOMPARE(warnings.at(1).line, 4);
        QVERIFY(warnings.at(0).toString().contains("ResLanguage.ENU, line 3"));
    }

    void unreadableFileIsSkipped()
    {
        QTemporaryDir dir;
        writeBytes(dir.filePath("ResLanguage.CHS"), "LANG,chs\n");
        TResLanguageManager manager;
        QVERIFY(!manager.addFile(dir.filePath("ResLanguage.ENU"))); // not there
        manager.LoadFromPath(dir.path());
        QCOMPARE(manager.Count(), 1);
        QCOMPARE(manager.CurrLanguage()->Lang_Prefix(), QStringLiteral("CHS"));
        // The only folder file is CHS, so this one warning about ResLanguage.ENU comes from the
        // failed addFile and is kept across LoadFromPath.
        QCOMPARE(manager.loadWarnings().size(), 1);
        QVERIFY(manager.loadWarnings().at(0).toString().contains("ResLanguage.ENU"));
    }
};

QTEST_GUILESS_MAIN(TestLanguages)
#include "tst_languages.moc"
