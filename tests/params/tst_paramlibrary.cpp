/*
 * Loads the sample language files and parameter library from the test data folder, switches to one
 * language, and checks the rows the editor would build from the table of version V2.3. editorRows
 * walks every fixed group, adds its caption in brackets, then adds one "label:kind" line per
 * member whose row kind is not Hidden. The two data rows show the fallbacks: a member without a
 * translated label shows its ID, and a group without a caption gets a default one. The test then
 * checks a few editing rules on single items: a default value, a text length limit, list entries
 * and a refused value.
 */
#include "i18n/TResLanguageManager.h"
#include "params/ParamEditRules.h"
#include "params/TParamTableLib.h"

#include <QTest>

using namespace kerno;

// The shipped sample library, walked the way the parameter editor builds its rows: find the table
// of the device's version, one captioned category per group, one row per shown member.
class TestParamLibrary : public QObject
{
    Q_OBJECT

private:
    static QStringList editorRows(const TParamTable &table, const TResLanguageManager &languages)
    {
        // Indexed by the integer value of ParamRowKind, so this order has to follow the enum's
        // order for the printed kind names to be right.
        static const char *kinds[] = {"hidden", "label", "list", "spin", "text"};
        QStringList rows;
        // Runs to the fixed group count, not the table's own count, so every caption is listed
        // even for empty groups, as groups 3 to 5 are in both data rows.
        for (int g = 0; g < TParamTable::GroupCountFixed; ++g) {
            rows << "[" + ParamEditRules::groupCaption(&languages, g) + "]";
            const TParamGroup *group = table.group(g);
            for (int i = 0; i < group->ItemCount(); ++i) {
                const TParamItem *item = group->GetItems(i);
                const ParamRowKind kind = ParamEditRules::rowKind(*item);
                if (kind != ParamRowKind::Hidden)
                    rows << item->ParamLabel(&languages) + ":" + kinds[int(kind)];
            }
        }
        return rows;
    }

private slots:
    void sampleLibrary_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("ENU") << "ENU"
                             << QStringList{"[Audio]", "Ring volume:list", "Unlock time (s):spin",
                                            "[Door, settings]", "1302:text", "1303:label",
                                            "[Paramter Group 3]", "[Paramter Group 4]",
                                            "[Paramter Group 5]"};
        // The prefix is given in lower case while the loader reports "ENU" in upper case, and the
        // expected Chinese rows show the language is still chosen. In this language 1301 and group
        // 2 have no text, so the ID and the default caption appear.
        QTest::newRow("CHS") << "chs"
                             << QStringList{"[音频]", "铃声音量:list", "1301:spin",
                                            "[Paramter Group 2]", "1302:text", "1303:label",
                                            "[Paramter Group 3]", "[Paramter Group 4]",
                                            "[Paramter Group 5]"};
    }
    void sampleLibrary()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, rows);
        TResLanguageManager languages;
        languages.LoadFromPath(QStringLiteral(KERNO_TEST_DATA "/i18n"));
        QCOMPARE(languages.Count(), 2);
        QCOMPARE(languages.CurrLanguage()->Lang_Prefix(), QStringLiteral("ENU"));
        languages.SetLanguage(language);

        TParamTableLib lib;
        lib.LoadFromPath(QStringLiteral(KERNO_TEST_DATA "/params"));
        QCOMPARE(lib.Count(), 1);
        QVERIFY2(lib.loadWarnings().isEmpty(), qPrintable(lib.loadWarnings().value(0).toString()));
        const TParamTable *table = lib.FindTableByVersion("V2.3");
        QVERIFY(table);
        QCOMPARE(editorRows(*table, languages), rows);

        const TParamItem *name = table->FindParamByID("1302");
        QCOMPARE(name->DefValue(), QStringLiteral("Door, main"));
        QCOMPARE(ParamEditRules::textMaxLength(*name), 16);
        QCOMPARE(ParamEditRules::listEntries(*table->FindParamByID("1300")),
                 (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
        // 256 is refused for 1301, the spin row; only the failure is checked, not its message.
        QVERIFY(!ParamEditRules::validateUserValue(*table->FindParamByID("1301"), "256").ok());
    }
};

QTEST_GUILESS_MAIN(TestParamLibrary)
#include "tst_paramlibrary.moc"
