/*
 * Tests TDevices, the device list. QuickAdd and SortAdd insert by MS number in byte order, before
 * the first greater key, so equal keys keep their order of addition even in a list that is out of
 * order. Lookups by MS number and serial must give the first match in list order through
 * insertions, appends, key changes, removals and Assign. An owning list sets each device's
 * back-pointer and hands devices out through Take, while a non-owning list leaves both to the
 * owner. SaveToNode and LoadFromNode write and read the XML form through pugixml; a failed read
 * reports the node path and attribute and leaves the device unchanged.
 */
#include "project/TDevice.h"
#include "project/TDevices.h"

#include <QRandomGenerator>
#include <QtTest>

#include <pugixml.hpp>

using namespace kerno;

class TstDevices : public QObject
{
    Q_OBJECT

private slots:
    void sortAddKeepsOrderOfEqualKeys_data();
    void sortAddKeepsOrderOfEqualKeys();
    void sortAddMatchesLinearWalk();
    void sortAddIntoUnsortedList();
    void sortAddAfterKeyChange();
    void lookups();
    void lookupsMatchTheWalkThroughEveryChange();
    void checkNbrIsUnique();
    void ownershipAndTake();
    void xmlRoundTrip();
    void xmlReadsFileValues_data();
    void xmlReadsFileValues();
    void xmlMissingAttribute_data();
    void xmlMissingAttribute();
    void xmlListStopsAtBadDevice();
};

// Collects MS numbers in list order, the form the sort tests compare.
static QByteArrayList msOf(const TDevices &list)
{
    QByteArrayList out;
    for (const TDevice *d : list)
        out << d->MS_Nbr();
    return out;
}

void TstDevices::sortAddKeepsOrderOfEqualKeys_data()
{
    QTest::addColumn<QByteArrayList>("added");
    QTest::addColumn<QByteArrayList>("sorted");
    QTest::newRow("02 01 02") << QByteArrayList{"02", "01", "02"} << QByteArrayList{"01", "02", "02"};
    QTest::newRow("descending") << QByteArrayList{"60", "50", "03", "01"} << QByteArrayList{"01", "03", "50", "60"};
    QTest::newRow("all equal") << QByteArrayList{"01", "01", "01"} << QByteArrayList{"01", "01", "01"};
    // Byte order, not numeric order.
    QTest::newRow("byte order") << QByteArrayList{"10", "9", "1"} << QByteArrayList{"1", "10", "9"};
    // An empty key sorts before every other key.
    QTest::newRow("empty key first") << QByteArrayList{"01", ""} << QByteArrayList{"", "01"};
}

void TstDevices::sortAddKeepsOrderOfEqualKeys()
{
    QFETCH(QByteArrayList, added);
    QFETCH(QByteArrayList, sorted);
    TDevices list;
    // order records addition order, so ties can be checked by index.
    QList<TDevice *> order;
    for (const QByteArray &ms : added)
        order << list.QuickAdd(ms);
    QCOMPARE(msOf(list), sorted);
    // Devices with equal keys stand in the order they were added.
    for (int i = 1; i < list.Count(); ++i) {
        if (list.Items(i - 1)->MS_Nbr() == list.Items(i)->MS_Nbr())
            QVERIFY(order.indexOf(list.Items(i - 1)) < order.indexOf(list.Items(i)));
    }
    // QuickAdd on an owning list points each device back at that list.
    for (TDevice *d : list)
        QCOMPARE(d->Devices(), &list);
}

// Reference: the plain walk, inserting before the first greater key.
static void linearSortAdd(QList<QPair<QByteArray, int>> &ref, const QByteArray &key, int tag)
{
    // Steps past every key less than or equal to the new one, so a tie lands after the existing
    // equals.
    int i = 0;
    while (i < ref.size() && !(ref[i].first > key))
        ++i;
    ref.insert(i, {key, tag});
}

void TstDevices::sortAddMatchesLinearWalk()
{
    QRandomGenerator rng(42);
    TDevices list;
    QList<QPair<QByteArray, int>> ref;
    QHash<const TDevice *, int> tags;
    for (int i = 0; i < 2000; ++i) {
        // 2000 keys drawn from 00..39 must tie often, and the tags record addition order so
        // stability is checked as well as order.
        const QByteArray key = QByteArray::number(rng.bounded(40)).rightJustified(2, '0');
        TDevice *d = list.QuickAdd(key);
        tags.insert(d, i);
        linearSortAdd(ref, key, i);
    }
    QCOMPARE(list.Count(), ref.size());
    for (int i = 0; i < list.Count(); ++i) {
        QCOMPARE(list.Items(i)->MS_Nbr(), ref[i].first);
        // Tied keys must also match the reference's order of addition.
        QCOMPARE(tags.value(list.Items(i)), ref[i].second);
    }
}

void TstDevices::sortAddIntoUnsortedList()
{
    // A list read from a file keeps the file's order; sorted insertion then still goes before the
    // first greater key, exactly as the walk does.
    TDevices list;
    // Add appends without sorting, giving the order 05 01 09 03.
    for (const char *ms : {"05", "01", "09", "03"}) {
        auto d = std::make_unique<TDevice>();
        d->setMS_Nbr(ms);
        list.Add(std::move(d));
    }
    // 04 goes before 05, the first greater key, although 01 and 03 stand later.
    list.QuickAdd("04");
    QCOMPARE(msOf(list), (QByteArrayList{"04", "05", "01", "09", "03"}));
    // For 07 the first greater key is 09, so it lands between 01 and 09.
    list.QuickAdd("07");
    QCOMPARE(msOf(list), (QByteArrayList{"04", "05", "01", "07", "09", "03"}));

    // false makes a non-owning list; its devices belong to owner.
    TDevices flat(false);
    TDevices owner;
    for (const char *ms : {"05", "01"})
        flat.Add(owner.QuickAdd(ms));
    QCOMPARE(msOf(flat), (QByteArrayList{"05", "01"}));
    TDevice *d = owner.QuickAdd("03");
    // 03 lands before 05, and the device's back-pointer still names owner, not flat.
    flat.SortAdd(d);
    QCOMPARE(msOf(flat), (QByteArrayList{"03", "05", "01"}));
    QCOMPARE(d->Devices(), &owner);
}

void TstDevices::sortAddAfterKeyChange()
{
    TDevices list;
    TDevice *a = list.QuickAdd("01");
    list.QuickAdd("02");
    list.QuickAdd("03");
    // The list is no longer in order once a listed device's key changes.
    a->setMS_Nbr("09");
    list.QuickAdd("05");
    QCOMPARE(msOf(list), (QByteArrayList{"05", "09", "02", "03"}));
    // The combined setter turns a's MS into 00; 01 then goes before 05, the first key greater than
    // it.
    a->setBD_RM_MSStr("0001010100");
    list.QuickAdd("01");
    QCOMPARE(msOf(list), (QByteArrayList{"01", "05", "00", "02", "03"}));
}

void TstDevices::lookups()
{
    TDevices list;
    TDevice *a = list.QuickAdd("01");
    a->setMFG_SN("A");
    TDevice *b = list.QuickAdd("01");
    b->setMFG_SN("B");
    TDevice *c = list.QuickAdd("02");
    c->setMFG_SN("A");
    // Of the two devices with 01, the first added, a, is returned.
    QCOMPARE(list.GetByMSNbr("01"), a);
    QCOMPARE(list.GetByMSNbr("02"), c);
    QCOMPARE(list.GetByMSNbr("03"), nullptr);
    // Keys compare as bytes: "1" does not match "01".
    QCOMPARE(list.GetByMSNbr("1"), nullptr);
    QCOMPARE(list.FindByMSNbrAnsMFG_SN("01", "B"), b);
    QCOMPARE(list.FindByMSNbrAnsMFG_SN("02", "A"), c);
    QCOMPARE(list.FindByMSNbrAnsMFG_SN("02", "B"), nullptr);
    // Returns the first device in list order with that serial; matching is case-sensitive.
    QCOMPARE(list.FindByMFG_SN("A"), a);
    QCOMPARE(list.FindByMFG_SN("a"), nullptr);
    QCOMPARE(list.FindByMFG_SN("C"), nullptr);
    QCOMPARE(list.IndexOf(b), 1);
    TDevice outside;
    QCOMPARE(list.IndexOf(&outside), -1);
}

// An owning list finds its devices by MS number and serial through an index and a binary search;
// through insertions, appends, changes of either key, removals and copies the answers stay those of
// the walk over the list: the first match in list order.
void TstDevices::lookupsMatchTheWalkThroughEveryChange()
{
    QRandomGenerator rng(5);
    TDevices list;
    const QByteArrayList msKeys{"00", "01", "02", "07", "1", "x9"};
    const QByteArrayList serials{"", "A", "B", "C", "SERIAL-LONGER-THAN-SIXTEEN-1", "SERIAL-LONGER-THAN-SIXTEEN-2"};
    const auto pick = [&](const QByteArrayList &from) { return from.at(int(rng.bounded(quint32(from.size())))); };
    // walkMS and walkBoth are the reference: plain first-match scans in list order.
    const auto walkMS = [&](const QByteArray &ms) -> TDevice * {
        for (int i = 0; i < list.Count(); ++i)
            if (list.Items(i)->MS_Nbr() == ms)
                return list.Items(i);
        return nullptr;
    };
    const auto walkBoth = [&](const QByteArray &ms, const QByteArray &sn) -> TDevice * {
        for (int i = 0; i < list.Count(); ++i)
            if (list.Items(i)->MS_Nbr() == ms && list.Items(i)->MFG_SN() == sn)
                return list.Items(i);
        return nullptr;
    };
    // Both forms of the serial lookup, by values and by a device to match, must agree with the
    // scans.
    const auto check = [&](const QByteArray &ms, const QByteArray &sn) {
        TDevice like;
        like.setMS_Nbr(ms);
        like.setMFG_SN(sn);
        return list.GetByMSNbr(ms) == walkMS(ms) && list.FindByMSNbrAnsMFG_SN(ms, sn) == walkBoth(ms, sn)
               && list.FindByMSNbrAnsMFG_SN(like) == walkBoth(ms, sn);
    };
    for (int step = 0; step < 4000; ++step) {
        const quint32 op = rng.bounded(100);
        TDevice *some = list.isEmpty() ? nullptr : list.Items(int(rng.bounded(quint32(list.Count()))));
        // Adds take 55% of steps so the list grows past 1024 entries; an empty list always gets an
        // add.
        if (op < 55 || !some) {
            // Placement's way: a new record with the MS number only, then the data.
            TDevice source;
            source.setMS_Nbr(pick(msKeys));
            source.setMFG_SN(pick(serials));
            // QuickAdd places the device by MS alone, and Assign then sets the serial on a device
            // already listed.
            list.QuickAdd(source.MS_Nbr())->Assign(source);
        } else if (op < 60) {
            auto d = std::make_unique<TDevice>();
            d->setMS_Nbr(pick(msKeys));
            d->setMFG_SN(pick(serials));
            list.Add(std::move(d)); // appended out of order, as a file is read
        } else if (op < 70) {
            // The serial changes in place, without the list being told.
            some->setMFG_SN(pick(serials));
        } else if (op < 75) {
            // The MS changes in place, which can leave the list out of order.
            some->setMS_Nbr(pick(msKeys));
        } else if (op < 85) {
            // On an owning list Remove frees the device; some is not used again in this step.
            list.Remove(some);
        } else {
            TDevice source;
            source.setMS_Nbr(pick(msKeys));
            source.setMFG_SN(pick(serials));
            // Assign changes both keys of a listed device at once.
            some->Assign(source);
        }
        // Three random probes after every step catch a wrong answer at the step that caused it.
        for (int k = 0; k < 3; ++k) {
            const QByteArray ms = pick(msKeys);
            const QByteArray sn = pick(serials);
            QVERIFY2(check(ms, sn), qPrintable(QStringLiteral("step %1: %2/%3").arg(step).arg(QString::fromLatin1(ms), QString::fromLatin1(sn))));
        }
    }
    QVERIFY(list.Count() > 1024); // several blocks
    for (const QByteArray &ms : msKeys)
        for (const QByteArray &sn : serials)
            QVERIFY(check(ms, sn));
}

void TstDevices::checkNbrIsUnique()
{
    TDevices list;
    TDevice *a = list.QuickAdd("01");
    a->setBD_RM_MSStr("0001010101");
    // A listed device that matches only itself counts as unique.
    QVERIFY(list.CheckNbrIsUnique(a));
    TDevice free;
    free.setBD_RM_MSStr("0001010101");
    // A device outside the list with the same full number counts as a duplicate.
    QVERIFY(!list.CheckNbrIsUnique(&free));
    free.setBD_RM_MSStr("0001010102");
    QVERIFY(list.CheckNbrIsUnique(&free));
    TDevice *b = list.QuickAdd("01");
    b->setBD_RM_MSStr("0001010101");
    // Once two listed devices share the number, each reports the other.
    QVERIFY(!list.CheckNbrIsUnique(a));
    QVERIFY(!list.CheckNbrIsUnique(b));
}

void TstDevices::ownershipAndTake()
{
    TDevices flat(false);
    std::unique_ptr<TDevice> taken;
    {
        TDevices owner;
        TDevice *a = owner.QuickAdd("01");
        TDevice *b = owner.QuickAdd("02");
        flat.Add(a);
        flat.Add(b);
        QCOMPARE(flat.Take(a), nullptr); // a non-owning list gives nothing to own
        QCOMPARE(flat.Count(), 1);
        QCOMPARE(a->Devices(), &owner);
        // Take on the owner hands the device out and clears its back-pointer.
        taken = owner.Take(a);
        QCOMPARE(taken.get(), a);
        QCOMPARE(a->Devices(), nullptr);
        QCOMPARE(owner.Count(), 1);
        // Taking a device no longer listed gives null.
        QCOMPARE(owner.Take(a), nullptr);
        flat.Remove(b);
        // Removing b from flat did not free it, so owner still holds and frees it.
        owner.Remove(b); // freed here; would show under the sanitizers if freed twice
        QVERIFY(owner.isEmpty());
    }
    // taken outlived owner, so the device is still readable after the list is gone.
    QCOMPARE(taken->MS_Nbr(), QByteArray("01"));
}

void TstDevices::xmlRoundTrip()
{
    TDevices list;
    TDevice *a = list.QuickAdd("01");
    a->setDeviceType(dtIM);
    a->setBD_RM_MSStr("0001010101");
    // Name holds XML special characters and Name2 CJK text, so escaping and UTF-8 go through save
    // and load.
    a->setName(QStringLiteral("Flat \u00e4 <1> & \"q\""));
    a->setName2(QStringLiteral("\u623f\u95f4"));
    a->setMFG_SN("SN1");
    a->setIP_Type("DHCP&AUTO");
    a->setIP_Addr("10.0.0.5");
    a->setIP_Mask("255.0.0.0");
    a->setIP_Gateway("10.0.0.1");
    a->setLocal_Nbr("101");
    // An empty value is still written, because loading requires every attribute to be present.
    a->setGlobal_Nbr("");
    a->setBrief(QStringLiteral("line1\nline2"));
    a->setDS_Nbr(1);
    TDevice *b = list.QuickAdd("51");
    b->setDeviceType(dtOS);
    b->setDS_Nbr(9); // a stored number wins over the derived one

    pugi::xml_document doc;
    pugi::xml_node devices = doc.append_child("Devices");
    list.SaveToNode(devices);

    // Attribute order of the file form.
    QStringList names;
    for (pugi::xml_attribute attr : devices.first_child().attributes())
        names << QString::fromUtf8(attr.name());
    QCOMPARE(names, (QStringList{"ID", "DeviceType", "BD_Nbr", "RM_Nbr", "MS_Nbr", "DS_Nbr", "Name", "Name2",
                                 "MFG_SN", "IP_TYPE", "IP_ADDR", "IP_MASK", "IP_GATEWAY", "Local_Nbr",
                                 "Global_Nbr", "Brief"}));

    std::ostringstream out;
    doc.save(out);
    pugi::xml_document again;
    // Reloading from the saved text shows the written form parses back.
    QVERIFY(again.load_string(out.str().c_str()));
    TDevices loaded;
    const Result<void> r = loaded.LoadFromNode(again.child("Devices"));
    QVERIFY2(r.ok(), qPrintable(r.error()));
    QCOMPARE(loaded.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        const TDevice *x = list.Items(i);
        const TDevice *y = loaded.Items(i);
        QCOMPARE(y->ID(), x->ID());
        QCOMPARE(y->DeviceType(), x->DeviceType());
        QCOMPARE(y->BD_RM_MSStr(), x->BD_RM_MSStr());
        QCOMPARE(y->DS_Nbr(), x->DS_Nbr());
        QCOMPARE(y->Name(), x->Name());
        QCOMPARE(y->Name2(), x->Name2());
        QCOMPARE(y->MFG_SN(), x->MFG_SN());
        QCOMPARE(y->Brief(), x->Brief());
        // Loaded devices belong to the new list, are out of loading state, and show no change
        // against the originals.
        QCOMPARE(y->Devices(), &loaded);
        QVERIFY(!y->InLoading());
        QVERIFY(!y->CheckChange(*x));
    }
}

// Every required attribute but DS_Nbr, so the DS is derived unless extra gives it. deviceXml
// replaces the %TYPE%, %MS% and %EXTRA% marks.
static const char *const FullDevice =
    R"(ID="0123456789ABCDEF0123456789ABCDEF" DeviceType="%TYPE%" BD_Nbr="0001" RM_Nbr="0101" MS_Nbr="%MS%" )"
    R"(Name="n" Name2="" MFG_SN="" IP_TYPE="" IP_ADDR="" IP_MASK="" IP_GATEWAY="" Local_Nbr="" Global_Nbr="" Brief="" %EXTRA%)";

static QByteArray deviceXml(const QByteArray &type, const QByteArray &ms, const QByteArray &extra = {})
{
    QByteArray attrs(FullDevice);
    attrs.replace("%TYPE%", type).replace("%MS%", ms).replace("%EXTRA%", extra);
    return "<Devices><Device " + attrs + "/></Devices>";
}

// Needed so TDeviceType can be used as a QTest column type.
Q_DECLARE_METATYPE(kerno::TDeviceType)

void TstDevices::xmlReadsFileValues_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<TDeviceType>("type");
    QTest::addColumn<int>("ds");
    // With no DS_Nbr attribute the DS is derived: OS 53 gives 3.
    QTest::newRow("OS 53 derived") << deviceXml("OS", "53") << dtOS << 3;
    QTest::newRow("VM derived") << deviceXml("VM", "50") << dtVM << 1;
    QTest::newRow("IM derived") << deviceXml("IM", "02") << dtIM << 2;
    // A stored DS_Nbr is used over the derived value.
    QTest::newRow("stored DS") << deviceXml("OS", "53", R"(DS_Nbr="7")") << dtOS << 7;
    QTest::newRow("GD") << deviceXml("GD", "61") << dtGL << 11;
    QTest::newRow("GL") << deviceXml("GL", "61") << dtGL << 11;
    QTest::newRow("IOC") << deviceXml("IOC", "01") << dtIPC << 1;
    // Lower-case gl is not a known name, and an unknown type derives 1 even with an empty MS.
    QTest::newRow("lower gl") << deviceXml("gl", "61") << dtUnknown << 1;
    QTest::newRow("unknown with bad MS") << deviceXml("XX", "") << dtUnknown << 1;
    // Attributes the reader does not know are ignored.
    QTest::newRow("extra attributes ignored") << deviceXml("IM", "03", R"(Colour="red")") << dtIM << 3;
}

void TstDevices::xmlReadsFileValues()
{
    QFETCH(QByteArray, xml);
    QFETCH(TDeviceType, type);
    QFETCH(int, ds);
    pugi::xml_document doc;
    QVERIFY(doc.load_string(xml.constData()));
    TDevices list;
    const Result<void> r = list.LoadFromNode(doc.child("Devices"));
    QVERIFY2(r.ok(), qPrintable(r.error()));
    QCOMPARE(list.Count(), 1);
    QCOMPARE(list.Items(0)->DeviceType(), type);
    QCOMPARE(list.Items(0)->DS_Nbr(), ds);
    QCOMPARE(list.Items(0)->ID(), QByteArray("0123456789ABCDEF0123456789ABCDEF"));
}

void TstDevices::xmlMissingAttribute_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("mentions");
    // Each row cuts one required attribute, from its leading blank through its closing quote, and
    // expects the error to name it.
    for (const char *attr : {"DeviceType", "BD_Nbr", "RM_Nbr", "MS_Nbr", "Name", "Name2", "MFG_SN", "IP_TYPE",
                             "IP_ADDR", "IP_MASK", "IP_GATEWAY", "Local_Nbr", "Global_Nbr", "Brief"}) {
        QByteArray xml = deviceXml("IM", "01");
        const QByteArray needle = QByteArray(" ") + attr + "=\"";
        const qsizetype at = xml.indexOf(needle);
        const qsizetype end = xml.indexOf('"', at + needle.size());
        xml.remove(at, end - at + 1);
        QTest::newRow(attr) << xml << QStringLiteral("\"%1\"").arg(QString::fromLatin1(attr));
    }
    // A DS_Nbr attribute that is present must be a number; empty counts as not a number.
    QTest::newRow("DS_Nbr not a number") << deviceXml("IM", "01", R"(DS_Nbr="x")") << "\"DS_Nbr\"";
    QTest::newRow("DS_Nbr empty") << deviceXml("IM", "01", R"(DS_Nbr="")") << "\"DS_Nbr\"";
    // Deriving the DS for OS needs a numeric MS, so the error names MS_Nbr.
    QTest::newRow("MS not a number, DS derived") << deviceXml("OS", "5x") << "\"MS_Nbr\"";
}

void TstDevices::xmlMissingAttribute()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, mentions);
    pugi::xml_document doc;
    QVERIFY(doc.load_string(xml.constData()));
    TDevice d;
    // A preset name and the ID let the test see that the device is untouched after a failed read.
    d.setName(QStringLiteral("before"));
    const QByteArray id = d.ID();
    const Result<void> r = d.LoadFromNode(doc.child("Devices").child("Device"));
    QVERIFY(!r);
    QVERIFY2(r.error().contains(mentions), qPrintable(r.error()));
    // Errors carry the path of the failing node.
    QVERIFY2(r.error().contains("Devices/Device"), qPrintable(r.error()));
    // Nothing of a failed read is kept.
    QCOMPARE(d.Name(), QStringLiteral("before"));
    QCOMPARE(d.ID(), id);
    QVERIFY(!d.InLoading());
}

void TstDevices::xmlListStopsAtBadDevice()
{
    QByteArray xml = deviceXml("IM", "01");
    // The comment node is not counted, so the bad element is reported as Device[2].
    xml.replace("</Devices>", "<!-- note --><Device ID=\"X\"/></Devices>");
    pugi::xml_document doc;
    QVERIFY(doc.load_string(xml.constData()));
    TDevices list;
    const Result<void> r = list.LoadFromNode(doc.child("Devices"));
    QVERIFY(!r);
    QVERIFY2(r.error().contains("Devices/Device[2]"), qPrintable(r.error()));
    // The error names the first required attribute the bad device lacks.
    QVERIFY2(r.error().contains("\"DeviceType\""), qPrintable(r.error()));
    // The device read before the bad one stays in the list.
    QCOMPARE(list.Count(), 1);
}

QTEST_GUILESS_MAIN(TstDevices)
#include "tst_devices.moc"
