/*
 * Unit tests for the parameter-table parser: the column header line, conversion of each known
 * column's cell, value-line splitting, list detection and integer limits, groups built from group
 * items, section order, recovery from bad lines, file encodings, labels from a language, and the
 * table library. Most tests build text with fixtureTable or fixtureItem and feed it to
 * TParamTable::LoadFromLines, then check items, groups, version and the warnings collected with
 * their line numbers. The helpers in the anonymous namespace split fixture text into lines, find a
 * warning by line and message fragment, dump all warnings for failure messages, and list a group's
 * member IDs in order.
 */
#include "support_tables.h"

#include "i18n/TResLanguageManager.h"
#include "params/TParamTable.h"
#include "params/TParamTableLib.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace kerno;

// Lets these enums travel inside QVariant, which cellConversions uses to hold and compare them in
// its data table.
Q_DECLARE_METATYPE(kerno::TParamProtpery)
Q_DECLARE_METATYPE(kerno::TParamType)
Q_DECLARE_METATYPE(kerno::TEditType)

namespace {

// Splits only on CRLF, so text ending in CRLF gives a final empty line, and a lone LF would stay
// inside a line.
QStringList lines(const QByteArray &text)
{
    return QString::fromUtf8(text).split(QStringLiteral("\r\n"));
}

// A warning matches only when its line equals line exactly and its message contains part; the
// tests pass 0 for warnings about the table as a whole, such as a missing version or an unknown
// group member.
bool hasWarning(const ParamLoadWarnings &warnings, int line, const QString &part)
{
    for (const ParamLoadWarning &w : warnings)
        if (w.line == line && w.message.contains(part))
            return true;
    return false;
}

// Joins the text of every warning so a failed QVERIFY2 prints all that the loader reported.
QString dump(const ParamLoadWarnings &warnings)
{
    QStringList all;
    for (const ParamLoadWarning &w : warnings)
        all << w.toString();
    return all.join('\n');
}

// IDs in the group's own order, so comparing lists also checks order and repeats.
QList<QByteArray> groupIDs(const TParamGroup &group)
{
    QList<QByteArray> ids;
    for (int i = 0; i < group.ItemCount(); ++i)
        ids << group.GetItems(i)->ParamID();
    return ids;
}

} // namespace

class TestParamTables : public QObject
{
    Q_OBJECT

private slots:
    void columnLine()
    {
        TParamColumnDesc columns;
        // The key= prefix is dropped, cells lose surrounding blanks and tabs and also inner blanks
        // ("val ueType" becomes "valueType"), and a repeated name stays as its own column.
        columns.ConvertFromCVSStr("key=, paraId ,\tname,val ueType,paraId");
        QCOMPARE(columns.Columns(), (QStringList{"paraId", "name", "valueType", "paraId"}));
        QCOMPARE(columns.GetColumnIndex("paraId"), 0); // first of two
        QCOMPARE(columns.GetColumnIndex("valueType"), 2);
        // Names are matched with case: "ParaId" does not find "paraId".
        QCOMPARE(columns.GetColumnIndex("ParaId"), -1);
        QCOMPARE(columns.ColumnCount(), 4);
    }

    // The example table: one version parameter.
    void versionTable()
    {
        TParamTable table;
        // One column section with its key= and max= lines, then one value section. The trailing
        // comma of the value line is dropped, so nine cells meet nine columns and no warning is
        // raised; valueType 1, editType 0 and property 1 give the string, text and read-only
        // values checked below.
        const auto outcome = table.LoadFromLines(
            {"[TABLE_KEY_NAME]",
             "key=,paraId,name,valueType,editType,min,max,default,property,effective",
             "max=,", "[TABLE_KEY_VALUE]", "value=,1200,Version,1,0,,,V2.3,1,1,"},
            "t.ptf");
        QCOMPARE(outcome, TParamTable::LoadOutcome::Complete);
        // The table's version is the default value of item 1200.
        QCOMPARE(table.Version(), QByteArray("V2.3"));
        QCOMPARE(table.ItemCount(), 1);
        const TParamItem *item = table.FindParamByID("1200");
        QVERIFY(item);
        QCOMPARE(item->ParamName(), QByteArray("Version"));
        QCOMPARE(item->ParamType(), ptString);
        QCOMPARE(item->EditType(), etText);
        QCOMPARE(item->ParamProperty(), ppReadOnly);
        QCOMPARE(item->Effective(), 1);
        // Five groups exist even when no group items are given; they are numbered 1 to 5 and stay
        // empty.
        QCOMPARE(table.GroupCount(), 5);
        for (int g = 0; g < 5; ++g) {
            QCOMPARE(table.group(g)->GroupID(), QByteArray::number(g + 1));
            QCOMPARE(table.group(g)->ItemCount(), 0);
        }
        QVERIFY2(table.loadWarnings().isEmpty(), qPrintable(dump(table.loadWarnings())));
    }

    // Each row names a column, the raw cell, the value its getter should give and whether a note
    // is expected. Unparsable numbers fall back to 0 for effective and -1 for level and group,
    // with a note, while empty cells fall back silently. property takes only 0 to 3, valueType and
    // editType only 0 and 1; any other text maps to no access or unknown with a note, but an empty
    // valueType is unknown without one.
    void cellConversions_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<bool>("warned");
        QTest::newRow("paraId trimmed") << "paraId" << "  1300 " << QVariant(QByteArray("1300")) << false;
        QTest::newRow("default trimmed, inner blanks kept") << "default" << " a  b " << QVariant(QString("a  b")) << false;
        QTest::newRow("value trimmed") << "value" << " 7 " << QVariant(QString("7")) << false;
        // max is kept as written, only trimmed, so "0x10" stays text here and is parsed only when
        // an integer limit is asked for.
        QTest::newRow("max as written") << "max" << " 0x10 " << QVariant(QByteArray("0x10")) << false;
        QTest::newRow("effective integer") << "effective" << " 5 " << QVariant(5) << false;
        QTest::newRow("effective not integer") << "effective" << "yes" << QVariant(0) << true;
        QTest::newRow("effective empty") << "effective" << "" << QVariant(0) << false;
        QTest::newRow("level empty") << "level" << "" << QVariant(-1) << false;
        QTest::newRow("group not integer") << "group" << "g1" << QVariant(-1) << true;
        QTest::newRow("source negative") << "source" << "-3" << QVariant(-3) << false;
        QTest::newRow("common") << "common" << "2" << QVariant(2) << false;
        QTest::newRow("property 0") << "property" << "0" << QVariant::fromValue(ppNoAccess) << false;
        QTest::newRow("property 1") << "property" << "1" << QVariant::fromValue(ppReadOnly) << false;
        QTest::newRow("property 2") << "property" << " 2 " << QVariant::fromValue(ppWriteOnly) << false;
        QTest::newRow("property 3") << "property" << "3" << QVariant::fromValue(ppReadWrite) << false;
        QTest::newRow("property 4") << "property" << "4" << QVariant::fromValue(ppNoAccess) << true;
        QTest::newRow("property text") << "property" << "rw" << QVariant::fromValue(ppNoAccess) << true;
        QTest::newRow("valueType 0") << "valueType" << "0" << QVariant::fromValue(ptInteger) << false;
        QTest::newRow("valueType 1") << "valueType" << "1" << QVariant::fromValue(ptString) << false;
        QTest::newRow("valueType 2") << "valueType" << "2" << QVariant::fromValue(ptUnknown) << true;
        QTest::newRow("valueType empty") << "valueType" << "" << QVariant::fromValue(ptUnknown) << false;
        QTest::newRow("editType 0") << "editType" << "0" << QVariant::fromValue(etText) << false;
        QTest::newRow("editType 1") << "editType" << "1" << QVariant::fromValue(etComboBox) << false;
        QTest::newRow("editType 2") << "editType" << "2" << QVariant::fromValue(etUnknown) << true;
    }
    void cellConversions()
    {
        QFETCH(QString, column);
        QFETCH(QString, cell);
        QFETCH(QVariant, expected);
        QFETCH(bool, warned);
        TParamColumnDesc columns;
        // Two columns, name first, so the cell under test is the second cell of the value line
        // below; the trailing comma after it is dropped.
        columns.ConvertFromCVSStr("key=,name," + column);
        TParamItem item;
        QStringList notes;
        // notes collects complaints about single cells; the return value only says whether the
        // line was taken.
        QVERIFY(item.ConvertFromCVSStr("value=,N," + cell + ",", columns, &notes));
        QVariant actual;
        // The getter is picked by column name; a column missing from this chain leaves actual
        // invalid and the compare fails.
        if (column == "paraId") actual = item.ParamID();
        else if (column == "default") actual = item.DefValue();
        else if (column == "value") actual = item.Value();
        else if (column == "max") actual = item.MaxValue();
        else if (column == "effective") actual = item.Effective();
        else if (column == "level") actual = item.Level();
        else if (column == "group") actual = item.GroupIndex();
        else if (column == "source") actual = item.Source();
        else if (column == "common") actual = item.Common();
        else if (column == "property") actual = QVariant::fromValue(item.ParamProperty());
        else if (column == "valueType") actual = QVariant::fromValue(item.ParamType());
        else if (column == "editType") actual = QVariant::fromValue(item.EditType());
        QCOMPARE(actual, expected);
        QCOMPARE(!notes.isEmpty(), warned);
    }

    void valueLineShape()
    {
        TParamColumnDesc columns;
        columns.ConvertFromCVSStr("key=,paraId,name,default");
        TParamItem item;
        // Tabs go, spaces stay; one trailing comma is dropped; quotes keep a comma in a cell.
        QVERIFY(item.ConvertFromCVSStr("value=,\t1300,Door  name,\"a, b\",", columns));
        QCOMPARE(item.ParamID(), QByteArray("1300"));
        QCOMPARE(item.ParamName(), QByteArray("Door  name"));
        QCOMPARE(item.DefValue(), QStringLiteral("a, b"));
        TParamItem rejected;
        // "value=," alone has no cells and is refused; the prefix must be exactly lowercase
        // "value=" at the very start of the line.
        QVERIFY(!rejected.ConvertFromCVSStr("value=,", columns));
        QVERIFY(!rejected.ConvertFromCVSStr("Value=,1,2,3", columns));
        QVERIFY(!rejected.ConvertFromCVSStr(" value=,1,2,3", columns));
    }

    // An item is a list when both limits are plain non-negative integers and max - min is below
    // 50: 0..49 gives 49 and is a list, 0..50 gives 50 and is not. A minus or plus sign or an
    // empty limit rules it out, while leading zeros are read as the number (007..010 gives 3).
    void listValue_data()
    {
        QTest::addColumn<QString>("min");
        QTest::addColumn<QString>("max");
        QTest::addColumn<bool>("list");
        QTest::newRow("0..49") << "0" << "49" << true;
        QTest::newRow("0..50") << "0" << "50" << false;
        QTest::newRow("-1..5") << "-1" << "5" << false;
        QTest::newRow("1..3") << "1" << "3" << true;
        QTest::newRow("no min") << "" << "5" << false;
        QTest::newRow("no max") << "0" << "" << false;
        QTest::newRow("leading zeros") << "007" << "010" << true;
        QTest::newRow("plus sign") << "+1" << "3" << false;
        QTest::newRow("max below min") << "10" << "5" << true; // max - min is below 50
    }
    void listValue()
    {
        QFETCH(QString, min);
        QFETCH(QString, max);
        QFETCH(bool, list);
        const TParamItem item = fixtureItem(QString("1300,X,1,3,0,1,%1,%2,").arg(min, max));
        QCOMPARE(item.IsListValue(), list);
    }

    void integerLimits()
    {
        const TParamItem item = fixtureItem("1300,X,1,3,0,1,-5,20,");
        QCOMPARE(item.MinIntValue().value(), -5);
        QCOMPARE(item.MaxIntValue().value(), 20);
        // The range is max - min: 20 - (-5) = 25, given as qint64.
        QCOMPARE(item.ValueRange().value(), qint64(25));
        const TParamItem text = fixtureItem("1300,X,1,3,1,0,,abc,");
        // A non-numeric max gives an error result whose message names the bad text, and the range
        // fails with it.
        QVERIFY(!text.MaxIntValue().ok());
        QVERIFY(text.MaxIntValue().error().contains("abc"));
        QVERIFY(!text.ValueRange().ok());
    }

    void groups()
    {
        TParamTable table;
        // Items 1134 to 1137 are group items whose default lists member IDs split by blanks: 1134
        // and 1135 together fill group 1 in their order, 1136 lists nobody and adds no member, and
        // 1137 fills group 2, where a doubled blank is accepted.
        table.LoadFromLines(lines(fixtureTable({
                                "1134,G1a,0,1,1,0,,,1001 1002", "1135,G1b,0,1,1,0,,,1003",
                                "1136,G1c,0,1,1,0,,,", "1137,G2a,0,1,1,0,,,1001  9999",
                                "1001,A,1,3,0,0,0,9,", "1002,B,1,3,0,0,0,9,", "1003,C,1,3,0,0,0,9,",
                                "1200,Version,1,1,1,0,,,V1"})),
                            "g.ptf");
        QCOMPARE(table.GroupCount(), 5);
        QCOMPARE(groupIDs(*table.group(0)), (QList<QByteArray>{"1001", "1002", "1003"}));
        // An item may be in two groups; a member the table lacks is skipped and reported.
        QCOMPARE(groupIDs(*table.group(1)), (QList<QByteArray>{"1001"}));
        for (int g = 2; g < 5; ++g)
            QCOMPARE(table.group(g)->ItemCount(), 0);
        // An index past the fifth group, or past a group's last member, gives null rather than
        // failing.
        QVERIFY(table.group(5) == nullptr);
        QVERIFY(table.group(0)->GetItems(3) == nullptr);
        QVERIFY(hasWarning(table.loadWarnings(), 0, "9999"));
        QCOMPARE(table.Version(), QByteArray("V1"));
    }

    void valueSectionBeforeColumnsIsIgnored()
    {
        TParamTable table;
        QStringList text = {"[TABLE_KEY_VALUE]", "value=,1,x,1,3,0,0,,,"};
        text += lines(fixtureTable({"1200,Version,1,1,1,0,,,V9"}));
        table.LoadFromLines(text, "early.ptf");
        QCOMPARE(table.ItemCount(), 1);
        QVERIFY(table.FindParamByID("1") == nullptr);
        QVERIFY(hasWarning(table.loadWarnings(), 1, "before any"));
        QVERIFY(hasWarning(table.loadWarnings(), 2, "outside"));
    }

    void shortValueLineKeepsEmptyItem()
    {
        TParamTable table;
        table.LoadFromLines(lines(fixtureTable({"1300,Short", "1200,Version,1,1,1,0,,,V1"})), "s.ptf");
        QCOMPARE(table.ItemCount(), 2);
        QCOMPARE(table.Items().front()->ParamID(), QByteArray());
        QCOMPARE(table.Items().front()->ParamName(), QByteArray());
        QVERIFY2(hasWarning(table.loadWarnings(), 5, "2 cells for 9 columns"),
                 qPrintable(dump(table.loadWarnings())));
    }

    // A rejected line ends its section: earlier items stay, later value lines are reported.
    void rejectedLineEndsSection_data()
    {
        // The second bad line has a max too large for 32 bits, so a limit that does not fit
        // rejects the whole line, not just its cell.
        QTest::addColumn<QByteArray>("bad");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no cells") << QByteArray("value=,") << "no cells";
        QTest::newRow("limit beyond 32 bits") << QByteArray("value=,1301,B,1,3,0,1,1,99999999999,,")
                                              << "out of the 32-bit range";
    }
    void rejectedLineEndsSection()
    {
        QFETCH(QByteArray, bad);
        QFETCH(QString, reason);
        QByteArray text = fixtureTable({"1200,Version,1,1,1,0,,,V1", "1300,A,1,3,0,1,0,9,"});
        text += bad + "\r\n\r\nvalue=,1302,C,1,3,0,1,0,9,\r\n";
        TParamTable table;
        // The load still completes: a rejected value line is reported but does not stop the read.
        QCOMPARE(table.LoadFromLines(lines(text), "bad.ptf"), TParamTable::LoadOutcome::Complete);
        QCOMPARE(table.ItemCount(), 2);
        QVERIFY(table.FindParamByID("1302") == nullptr);
        QVERIFY2(hasWarning(table.loadWarnings(), 7, reason), qPrintable(dump(table.loadWarnings())));
        QVERIFY(hasWarning(table.loadWarnings(), 9, "outside"));
        QCOMPARE(table.Version(), QByteArray("V1"));
    }

    void sectionHeaderRightAfterValues()
    {
        QByteArray text = fixtureTable({"1300,A,1,3,0,1,0,9,"});
        // A second column section right after the first table's values replaces the columns: with
        // its two columns 1200's default V5 sets the version, and the item read under the first
        // columns is kept.
        text += "[TABLE_KEY_NAME]\r\nkey=,paraId,default\r\nmax=,\r\n[TABLE_KEY_VALUE]\r\n"
                "value=,1200,V5\r\n";
        TParamTable table;
        table.LoadFromLines(lines(text), "two.ptf");
        QCOMPARE(table.ItemCount(), 2);
        QCOMPARE(table.Version(), QByteArray("V5"));
        QCOMPARE(table.ColumnDesc().ColumnCount(), 2);
    }

    // Faults in a column section stop the whole read: a header on the last line, a missing key=
    // line, a missing max= line, or a broken header after values were read, in which case the item
    // taken earlier is kept.
    void brokenColumnSectionStops_data()
    {
        QTest::addColumn<QStringList>("text");
        QTest::addColumn<int>("items");
        QTest::newRow("header at the end") << QStringList{"[TABLE_KEY_NAME]", "key=,paraId"} << 0;
        QTest::newRow("no key line") << QStringList{"[TABLE_KEY_NAME]", "keys=,paraId", "max=,"} << 0;
        QTest::newRow("no max line") << QStringList{"[TABLE_KEY_NAME]", "key=,paraId", "min=,"} << 0;
        QTest::newRow("after values")
            << QStringList{"[TABLE_KEY_NAME]", "key=,paraId,default", "max=,", "[TABLE_KEY_VALUE]",
                           "value=,1200,V1", "[TABLE_KEY_NAME]", "key=,paraId"}
            << 1;
    }
    void brokenColumnSectionStops()
    {
        QFETCH(QStringList, text);
        QFETCH(int, items);
        TParamTable table;
        QCOMPARE(table.LoadFromLines(text, "stop.ptf"), TParamTable::LoadOutcome::Stopped);
        QCOMPARE(table.ItemCount(), items);
        // A stopped read builds neither groups nor a version.
        QCOMPARE(table.GroupCount(), 0);
        QCOMPARE(table.Version(), QByteArray());
        // The warning sits on the line of the last column header, the 0-based list index turned
        // into a 1-based line.
        QVERIFY(hasWarning(table.loadWarnings(), text.lastIndexOf("[TABLE_KEY_NAME]") + 1,
                           "must be followed"));
    }

    void handEditingMistakesAreReported()
    {
        const QStringList text = {"[TABLE_KEY_NAME] ",
                                  "[TABLE_KEY_NAME]",
                                  "key=,paraId,name,colour,default,valueType,editType,min,max,effective,property",
                                  "max=,",
                                  "[TABLE_KEY_VALUE]",
                                  "value=,1300,A,red,77,0,0,0,50,1,3",
                                  "value=,1301,B,red,too long text,1,0,,4,1,3",
                                  "value=,1300,C,red,1,0,0,0,50,1,3"};
        TParamTable table;
        table.LoadFromLines(text, "hand.ptf");
        const ParamLoadWarnings &w = table.loadWarnings();
        QVERIFY2(hasWarning(w, 1, "blanks"), qPrintable(dump(w)));
        QVERIFY(hasWarning(w, 3, "unknown column \"colour\""));
        QVERIFY2(hasWarning(w, 6, "outside the range 0 - 50"), qPrintable(dump(w)));
        QVERIFY(hasWarning(w, 7, "at most 4"));
        QVERIFY(hasWarning(w, 8, "already given on line 6"));
        QVERIFY(hasWarning(w, 0, "no version"));
        // toString puts the file name and the 1-based line in front of the message; the blanks
        // warning is first in the list.
        QVERIFY(w.first().toString().startsWith("hand.ptf, line 1: "));
        // Lookups use the first of two equal IDs.
        QCOMPARE(table.FindParamByID("1300")->ParamName(), QByteArray("A"));
    }

    // Whatever a hand edit leaves in a file, the loader keeps going and says where.
    void oddLinesKeepTheLoaderGoing()
    {
        QStringList text = lines(fixtureTable({"1200,Version,1,1,1,0,,,V1"}));
        text << "value=,\"" << "value=,,,,,,,,,,,,,,,,,,,,,,,,," << "\"\"\"" << "[TABLE_KEY_VALUE]"
             << "[TABLE_KEY_VALUE]" << "value=,1300,\"unclosed,1,3,0,1,0,9,"
             << QString(100000, QLatin1Char(',')) << "value=,1301,B,1,3,0,1,0,9,,";
        TParamTable table;
        QCOMPARE(table.LoadFromLines(text, "odd.ptf"), TParamTable::LoadOutcome::Complete);
        QVERIFY(table.FindParamByID("1200"));
        QCOMPARE(table.Version(), QByteArray("V1"));
        QVERIFY(hasWarning(table.loadWarnings(), 7, "not closed"));
        QVERIFY(hasWarning(table.loadWarnings(), 12, "not closed"));
        // The line of commas ended the section, so the last value line is reported, not taken.
        QVERIFY(!table.FindParamByID("1301"));
        QVERIFY(hasWarning(table.loadWarnings(), 14, "outside"));
    }

    void encodings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QString text = QString::fromUtf8(fixtureTable({"1200,Version,1,1,1,0,,,V-Ü1"}));
        // Each row writes the same text behind a byte-order mark; the loader has to choose the
        // decoding from the mark, and the Ü in the version checks that non-ASCII text survives.
        QTest::newRow("utf-8 bom") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        QStringEncoder le(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
        QTest::newRow("utf-16le bom") << QByteArray(le.encode(text));
        QStringEncoder be(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom);
        QTest::newRow("utf-16be bom") << QByteArray(be.encode(text));
    }
    void encodings()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        QVERIFY(writeFixture(dir.filePath("t.ptf"), bytes));
        TParamTable table;
        QCOMPARE(table.LoadFromFile(dir.filePath("t.ptf")), TParamTable::LoadOutcome::Complete);
        QCOMPARE(table.FindParamByID("1200")->DefValue(), QStringLiteral("V-Ü1"));
        // One item means the mark was not left in front of the first header, which would have kept
        // the header from matching.
        QCOMPARE(table.ItemCount(), 1);
    }

    void paramLabel()
    {
        const TParamItem item = fixtureItem("1300,Volume,1,3,0,1,0,9,");
        // Without a language manager, or with one holding no language, the label falls back to the
        // ID.
        QCOMPARE(item.ParamLabel(nullptr), QStringLiteral("1300"));
        TResLanguageManager languages;
        QCOMPARE(item.ParamLabel(&languages), QStringLiteral("1300"));
        auto enu = std::make_unique<TResLanguage>();
        enu->setLang_Prefix("ENU");
        enu->addItem(std::make_unique<TResLanguageItem>("MESG_TEXT_1300", "Ring volume", ""));
        // An empty text counts as missing, so 1301 below also falls back to its ID.
        enu->addItem(std::make_unique<TResLanguageItem>("MESG_TEXT_1301", "", ""));
        languages.addLanguage(std::move(enu));
        languages.SetLanguage("ENU");
        QCOMPARE(item.ParamLabel(&languages), QStringLiteral("Ring volume"));
        QCOMPARE(fixtureItem("1301,X,1,3,0,1,0,9,").ParamLabel(&languages), QStringLiteral("1301"));
    }

    void library()
    {
        QTemporaryDir dir;
        QVERIFY(writeFixture(dir.filePath("a.ptf"), fixtureTable({"1200,Version,1,1,1,0,,,V1",
                                                                 "1300,First,1,3,0,1,0,9,"})));
        QVERIFY(writeFixture(dir.filePath("B.PTF"), fixtureTable({"1200,Version,1,1,1,0,,,V2"})));
        QVERIFY(writeFixture(dir.filePath("c.ptf"), fixtureTable({"1200,Version,1,1,1,0,,,V1",
                                                                 "1300,Second,1,3,0,1,0,9,"})));
        QVERIFY(writeFixture(dir.filePath("empty.ptf"), "[TABLE_KEY_NAME]\r\n"));
        QVERIFY(writeFixture(dir.filePath("notes.txt"), fixtureTable({"1200,Version,1,1,1,0,,,V3"})));
        QVERIFY(writeFixture(dir.filePath("d.ptf"), "just some text\r\n"));

        TParamTableLib lib;
        lib.LoadFromPath(dir.path());
        // Only a.ptf, B.PTF and c.ptf count: the upper-case extension is accepted, notes.txt is
        // skipped, and empty.ptf and d.ptf fail with warnings and are left out.
        QCOMPARE(lib.Count(), 3);
        QVERIFY(lib.FindTableByVersion("V2"));
        QVERIFY(!lib.FindTableByVersion("V3"));
        // Version lookup is case-sensitive.
        QVERIFY(!lib.FindTableByVersion("v2"));
        // Two tables of one version: the earlier one answers.
        QCOMPARE(lib.FindTableByVersion("V1")->FindParamByID("1300")->ParamName(), QByteArray("First"));
        bool emptyNamed = false, textNamed = false;
        for (const ParamLoadWarning &w : lib.loadWarnings()) {
            emptyNamed |= w.fileName.endsWith("empty.ptf") && w.line == 1;
            textNamed |= w.fileName.endsWith("d.ptf") && w.message.contains("no \"[TABLE_KEY_NAME]\"");
        }
        QVERIFY2(emptyNamed && textNamed, qPrintable(dump(lib.loadWarnings())));

        // A table fetched later joins the library.
        QVERIFY(writeFixture(dir.filePath("fetched.ptf"), fixtureTable({"1200,Version,1,1,1,0,,,V7"})));
        TParamTable *added = lib.AddFile(dir.filePath("fetched.ptf"));
        QVERIFY(added);
        QCOMPARE(lib.FindTableByVersion("V7"), added);
        // A missing file gives null and a warning naming it without adding a table, so only
        // fetched.ptf raised the count to 4.
        QVERIFY(!lib.AddFile(dir.filePath("missing.ptf")));
        QVERIFY(lib.loadWarnings().last().fileName.endsWith("missing.ptf"));
        QCOMPARE(lib.Count(), 4);
    }
};

QTEST_GUILESS_MAIN(TestParamTables)
#include "tst_paramtables.moc"
