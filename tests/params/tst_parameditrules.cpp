/*
 * Tests ParamEditRules, the rules behind editing a parameter table row. It covers which editor a
 * row gets, the limits taken from the min and max text, display text, checks on typed values,
 * group captions from language resources and safe table file names. Most cases build an item from
 * fixture cells through fixtureItem, in the column order given in the class comment. The tests are
 * data-driven, so each _data function lists the cases and the slot with the same name checks them.
 */
#include "support_tables.h"

#include "i18n/TResLanguageManager.h"
#include "params/ParamEditRules.h"

#include <QTest>

using namespace kerno;

Q_DECLARE_METATYPE(kerno::ParamRowKind)

// Cells in the fixture layout: paraId,name,effective,property,valueType,editType,min,max,default.
class TestParamEditRules : public QObject
{
    Q_OBJECT

private slots:
    void rowKind_data()
    {
        QTest::addColumn<QString>("cells");
        QTest::addColumn<ParamRowKind>("kind");
        // An effective value of 0 hides the row whatever its editor.
        QTest::newRow("not effective") << "1,A,0,3,1,0,,," << ParamRowKind::Hidden;
        // A property value of 0 means no access, so the row is hidden.
        QTest::newRow("no access") << "1,A,1,0,1,0,,," << ParamRowKind::Hidden;
        // With property 1 the row is read-only and shows as a Label, even though its editType 1
        // and range 1 to 3 would otherwise make a List.
        QTest::newRow("read-only before editor") << "1,A,1,1,0,1,1,3," << ParamRowKind::Label;
        QTest::newRow("combo list") << "1,A,1,3,0,1,1,3," << ParamRowKind::List;
        // editType 1 over the range 0 to 100 gives a Spin instead of a List.
        QTest::newRow("combo wide range") << "1,A,1,3,0,1,0,100," << ParamRowKind::Spin;
        // With editType 0, valueType 1 and an unlisted valueType 7 both give a Text row; only
        // valueType 0 gives a Spin.
        QTest::newRow("text editor, string") << "1,A,1,2,1,0,,16," << ParamRowKind::Text;
        QTest::newRow("text editor, unknown type") << "1,A,1,3,7,0,,16," << ParamRowKind::Text;
        QTest::newRow("text editor, integer") << "1,A,1,3,0,0,0,9," << ParamRowKind::Spin;
        // An editType outside the known values hides the row.
        QTest::newRow("unknown editor") << "1,A,1,3,1,5,,," << ParamRowKind::Hidden;
    }
    void rowKind()
    {
        QFETCH(QString, cells);
        QFETCH(ParamRowKind, kind);
        QCOMPARE(ParamEditRules::rowKind(fixtureItem(cells)), kind);
    }

    void limits_data()
    {
        QTest::addColumn<QString>("min");
        QTest::addColumn<QString>("max");
        QTest::addColumn<int>("textLength");
        QTest::addColumn<int>("spinMin");
        QTest::addColumn<int>("spinMax");
        QTest::newRow("digits") << "5" << "16" << 16 << 5 << 16;
        // Empty limits fall back to a text length of 40 and a spin range of 0 to 65535.
        QTest::newRow("empty") << "" << "" << 40 << 0 << 65535;
        // "-10" is not all digits, so spinMinimum uses 0, while max 10 still sets both the text
        // length and spinMaximum.
        QTest::newRow("negative min") << "-10" << "10" << 10 << 0 << 10;
        QTest::newRow("not numbers") << "low" << "high" << 40 << 0 << 65535;
        // A max past the int range is clamped to 2147483647 for both the text length and the spin
        // maximum.
        QTest::newRow("beyond int") << "1" << "99999999999" << 2147483647 << 1 << 2147483647;
    }
    void limits()
    {
        QFETCH(QString, min);
        QFETCH(QString, max);
        QFETCH(int, textLength);
        QFETCH(int, spinMin);
        QFETCH(int, spinMax);
        TParamItem item;
        item.setMinValue(min.toLatin1());
        item.setMaxValue(max.toLatin1());
        QCOMPARE(ParamEditRules::textMaxLength(item), textLength);
        QCOMPARE(ParamEditRules::spinMinimum(item), spinMin);
        QCOMPARE(ParamEditRules::spinMaximum(item), spinMax);
    }

    void listEntriesAndRangeText()
    {
        const TParamItem list = fixtureItem("1,A,1,3,0,1,1,3,");
        // A List row offers every integer from min to max inclusive.
        QCOMPARE(ParamEditRules::listEntries(list), (QList<int>{1, 2, 3}));
        QCOMPARE(ParamEditRules::valueRangeText(list), QStringLiteral("1 - 3"));
        const TParamItem text = fixtureItem("1,A,1,3,1,0,,16,");
        QVERIFY(ParamEditRules::listEntries(text).isEmpty());
        // For a Text row the range text is only the max length.
        QCOMPARE(ParamEditRules::valueRangeText(text), QStringLiteral("16"));
        // This row is a read-only Label, and its range text shows only the max, 9; the Spin row
        // below shows "0 - 900".
        QCOMPARE(ParamEditRules::valueRangeText(fixtureItem("1,A,1,1,0,0,0,9,")), QStringLiteral("9"));
        QCOMPARE(ParamEditRules::valueRangeText(fixtureItem("1,A,1,3,0,0,0,900,")),
                 QStringLiteral("0 - 900"));
    }

    void groupCaption()
    {
        // Without a language manager the caption is the fixed text followed by the index plus one.
        QCOMPARE(ParamEditRules::groupCaption(nullptr, 0), QStringLiteral("Paramter Group 1"));
        TResLanguageManager languages;
        auto enu = std::make_unique<TResLanguage>();
        enu->setLang_Prefix("ENU");
        enu->addItem(std::make_unique<TResLanguageItem>("MESG_TEXT_ICON_ParaGroup1", "Audio", ""));
        // The key is stored lowercase here, so index 1 does not find it and falls back.
        enu->addItem(std::make_unique<TResLanguageItem>("mesg_text_icon_paragroup2", "Video", ""));
        languages.addLanguage(std::move(enu));
        languages.SetLanguage("ENU");
        QCOMPARE(ParamEditRules::groupCaption(&languages, 0), QStringLiteral("Audio"));
        // The key is matched with its case.
        QCOMPARE(ParamEditRules::groupCaption(&languages, 1), QStringLiteral("Paramter Group 2"));
        // No key exists for index 4, so the caption falls back to "Paramter Group 5".
        QCOMPARE(ParamEditRules::groupCaption(&languages, 4), QStringLiteral("Paramter Group 5"));
    }

    void display_data()
    {
        QTest::addColumn<QString>("cells");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("failed");
        // Label and Text rows show the read text as it is, spaces included, and show "Error" when
        // the read fails.
        QTest::newRow("label shows text") << "1,A,1,1,0,0,0,9," << " 07 " << " 07 " << "Error";
        QTest::newRow("text shows text") << "1,A,1,3,1,0,,16," << "Lobby" << "Lobby" << "Error";
        // A Spin row trims and parses " 07 " to 7, shows nothing for text that is not a number,
        // and shows nothing when the read fails.
        QTest::newRow("spin shows integer") << "1,A,1,3,0,0,0,900," << " 07 " << "7" << "";
        QTest::newRow("spin, not a number") << "1,A,1,3,0,0,0,900," << "n/a" << "" << "";
        QTest::newRow("list shows integer") << "1,A,1,3,0,1,1,3," << "2" << "2" << "";
    }
    void display()
    {
        QFETCH(QString, cells);
        QFETCH(QString, read);
        QFETCH(QString, shown);
        QFETCH(QString, failed);
        const TParamItem item = fixtureItem(cells);
        QCOMPARE(ParamEditRules::displayText(item, read), shown);
        QCOMPARE(ParamEditRules::failedReadText(item), failed);
    }

    void validateUserValue_data()
    {
        QTest::addColumn<QString>("cells");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("sentOrMessage");
        // Exactly 16 characters is allowed; the next case with 17 is refused with the exact
        // message.
        QTest::newRow("text within limit") << "1300,A,1,3,1,0,,16," << "Main entrance 01" << true
                                           << "Main entrance 01";
        QTest::newRow("text too long") << "1300,A,1,3,1,0,,16," << "Main entrance 012" << false
                                       << "Parameter 1300: the value is 17 characters long; at most 16 are allowed.";
        // With no max, the 40-character default limit applies: 40 passes and 41 fails.
        QTest::newRow("text, no max: 40") << "1300,A,1,3,1,0,,," << QString(40, 'x') << true
                                          << QString(40, 'x');
        QTest::newRow("text, no max: 41") << "1300,A,1,3,1,0,,," << QString(41, 'x') << false
                                          << "at most 40";
        // An empty value passes for this property 2 row.
        QTest::newRow("text, empty allowed") << "1300,A,1,2,1,0,,16," << "" << true << "";
        // The value that is sent is normalised, so " +70 " goes out as "70".
        QTest::newRow("spin in range") << "1301,B,1,3,0,0,0,900," << " +70 " << true << "70";
        QTest::newRow("spin at maximum") << "1301,B,1,3,0,0,0,900," << "900" << true << "900";
        QTest::newRow("spin above") << "1301,B,1,3,0,0,0,900," << "901" << false
                                    << "Parameter 1301: the value 901 is outside the range 0 - 900.";
        // "-5" is not all digits, so the minimum is treated as 0 and -1 falls outside 0 - 900.
        QTest::newRow("spin negative, min not digits") << "1301,B,1,3,0,0,-5,900," << "-1" << false
                                                       << "outside the range 0 - 900";
        QTest::newRow("spin not a number") << "1301,B,1,3,0,0,0,900," << "12a" << false
                                           << "Parameter 1301: the value \"12a\" is not a whole number.";
        QTest::newRow("spin decimal") << "1301,B,1,3,0,0,0,900," << "1.5" << false << "whole number";
        // When min is above max, a List row reports that it allows no value, while a Spin row
        // reports the min and max themselves.
        QTest::newRow("spin empty range") << "1301,B,1,3,0,1,90,80," << "85" << false
                                          << "allows no value";
        QTest::newRow("spin, min above max") << "1301,B,1,3,0,0,90,80," << "85" << false
                                             << "min 90 is above max 80";
        QTest::newRow("list member") << "1302,C,1,3,0,1,1,3," << "3" << true << "3";
        QTest::newRow("list below min") << "1302,C,1,3,0,1,1,3," << "0" << false << "outside the range 1 - 3";
        QTest::newRow("list one past max") << "1302,C,1,3,0,1,1,3," << "4" << false
                                           << "Parameter 1302: the value 4 is outside the range 1 - 3.";
        // Read-only rows, hidden rows and rows without access refuse every typed value.
        QTest::newRow("read-only") << "1303,D,1,1,1,0,,16," << "x" << false
                                   << "Parameter 1303 is read-only.";
        QTest::newRow("not shown") << "1304,E,0,3,1,0,,16," << "x" << false << "not shown";
        QTest::newRow("no access") << "1305,F,1,0,1,0,,16," << "x" << false << "not shown";
    }
    void validateUserValue()
    {
        QFETCH(QString, cells);
        QFETCH(QString, typed);
        QFETCH(bool, ok);
        QFETCH(QString, sentOrMessage);
        const auto checked = ParamEditRules::validateUserValue(fixtureItem(cells), typed);
        QCOMPARE(checked.ok(), ok);
        if (ok)
            QCOMPARE(checked.value(), sentOrMessage);
        else
            QVERIFY2(checked.error().contains(sentOrMessage), qPrintable(checked.error()));
    }

    void unchangedValueIsNotWritten()
    {
        TParamItem item = fixtureItem("1301,B,1,3,0,0,0,900,");
        item.setValue("70");
        // "070" validates to "70", which equals the stored value, so nothing needs writing.
        QVERIFY(ParamEditRules::isUnchanged(item, ParamEditRules::validateUserValue(item, "070").value()));
        QVERIFY(!ParamEditRules::isUnchanged(item, "71"));
    }

    // The version comes from the device and must not steer the file out of the library folder.
    void tableFileName_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "/opt/kerno/Lib" << QByteArray("V2.3") << "/opt/kerno/Lib/paramtable_V2.3.ptf";
        // A trailing slash on the folder is not doubled in the result.
        QTest::newRow("dir with slash") << "/opt/kerno/Lib/" << QByteArray("V1") << "/opt/kerno/Lib/paramtable_V1.ptf";
        // Each slash in the version becomes an underscore, so the name stays inside dir.
        QTest::newRow("climbing out") << "Lib" << QByteArray("../../etc/passwd")
                                      << "Lib/paramtable_.._.._etc_passwd.ptf";
        QTest::newRow("windows separators") << "Lib" << QByteArray("a\\b:c*?\"<>|") << "Lib/paramtable_a_b_c______.ptf";
        // Control characters such as the newline are replaced as well.
        QTest::newRow("control character") << "Lib" << QByteArray("V1\n") << "Lib/paramtable_V1_.ptf";
    }
    void tableFileName()
    {
        QFETCH(QString, dir);
        QFETCH(QByteArray, version);
        QFETCH(QString, path);
        QCOMPARE(ParamEditRules::tableFileName(dir, version), path);
    }
};

QTEST_GUILESS_MAIN(TestParamEditRules)
#include "tst_parameditrules.moc"
