// The number codes and serial heads a device keeps for fast comparison must answer exactly what the
// strings themselves answer, whatever way the parts were written and however odd they are.
#include "project/TDevice.h"
#include "project/TDevices.h"
#include "project/TRoom.h"
#include "project/TRooms.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace kerno;

class TstDeviceNumberCodes : public QObject
{
    Q_OBJECT

private slots:
    void answersMatchStrings();
    void sortedListMatchesStableSort();
    void roomLookupByOtherListsKeys();
};

namespace {

// Well-formed parts next to ones that only look alike: wrong width, letters, signs, bytes above 127,
// and parts whose concatenation equals a well-formed number.
const QList<QByteArray> kBD = {"0000", "0001", "0002", "9999", "000", "00010", "", "0a01", "+001", "\xff\x30\x30\x30", "0001 "};
const QList<QByteArray> kRM = {"0000", "0101", "0102", "101", "00101", "", "01x1", "9999", QByteArray("0\0" "01", 4)};
const QList<QByteArray> kMS = {"01", "02", "51", "00", "99", "1", "001", "", "0a", "/0", ":0", "\xe9\x31"};
const QList<QByteArray> kSN = {"", "SN1", "SN2", "SN0001010101", "SN0001010102", "0123456789abcdef", "0123456789abcdeg",
                               "0123456789abcdef0", "0123456789abcdef1", QByteArray("SN\0" "1", 4), QByteArray("SN\0" "2", 4)};

QByteArray pick(QRandomGenerator &aRng, const QList<QByteArray> &aList)
{
    return aList.at(int(aRng.bounded(quint32(aList.size()))));
}

// A device whose number and serial were written by one of the ways a record gets them.
std::unique_ptr<TDevice> randomDevice(QRandomGenerator &aRng)
{
    auto device = std::make_unique<TDevice>();
    const QByteArray bd = pick(aRng, kBD), rm = pick(aRng, kRM), ms = pick(aRng, kMS);
    switch (aRng.bounded(4)) {
    case 0:
        device->setBD_Nbr(bd);
        device->setRM_Nbr(rm);
        device->setMS_Nbr(ms);
        break;
    case 1:
        // Only well-aligned values reach every part through the combined setter.
        device->setBD_RM_MSStr(pick(aRng, kBD).leftJustified(4, '0', true) + pick(aRng, kRM).leftJustified(4, '0', true)
                               + ms);
        break;
    case 2: {
        TDevice source;
        source.setBD_Nbr(bd);
        source.setRM_Nbr(rm);
        source.setMS_Nbr(ms);
        source.setMFG_SN(pick(aRng, kSN));
        device->Assign(source);
        break;
    }
    default: {
        // An earlier value first, so that stale codes would show.
        TDevice source;
        source.setBD_Nbr(pick(aRng, kBD));
        source.setRM_Nbr(pick(aRng, kRM));
        source.setMS_Nbr(pick(aRng, kMS));
        source.setBD_Nbr(bd);
        source.setRM_Nbr(rm);
        source.setMS_Nbr(ms);
        source.setMFG_SN(pick(aRng, kSN));
        device = source.Clone();
        break;
    }
    }
    if (aRng.bounded(2))
        device->setMFG_SN(pick(aRng, kSN));
    return device;
}

} // namespace

void TstDeviceNumberCodes::answersMatchStrings()
{
    QRandomGenerator rng(20261217);
    std::vector<std::unique_ptr<TDevice>> devices;
    for (int i = 0; i < 400; ++i)
        devices.push_back(randomDevice(rng));
    for (const auto &a : devices) {
        for (const auto &b : devices) {
            const bool sameNbr = a->BD_Nbr() == b->BD_Nbr() && a->RM_Nbr() == b->RM_Nbr() && a->MS_Nbr() == b->MS_Nbr();
            QCOMPARE(a->hasSameNbr(*b), sameNbr);
            QCOMPARE(a->msLess(*b), a->MS_Nbr() < b->MS_Nbr());
            QCOMPARE(a->hasMS_Nbr(b->MS_Nbr(), TDevice::msCode(b->MS_Nbr())), a->MS_Nbr() == b->MS_Nbr());
            QCOMPARE(a->hasSameMFG_SN(*b), a->MFG_SN() == b->MFG_SN());
        }
    }
}

void TstDeviceNumberCodes::sortedListMatchesStableSort()
{
    QRandomGenerator rng(77);
    for (int round = 0; round < 50; ++round) {
        TDevices list;
        for (int i = 0; i < 40; ++i) {
            auto device = randomDevice(rng);
            list.SortAdd(std::move(device));
            // Now and then a listed device's key changes, which sends the list to its plain walk.
            if (i % 13 == 12) {
                list.Items(int(rng.bounded(quint32(list.Count()))))->setMS_Nbr(pick(rng, kMS));
                break;
            }
        }
        // Insertion position by byte order, equal keys in order of addition.
        std::vector<TDevice *> reference;
        for (TDevice *device : list)
            reference.push_back(device);
        for (int i = 0; i < 20; ++i) {
            auto device = randomDevice(rng);
            const QByteArray key = device->MS_Nbr();
            const auto pos = std::find_if(reference.begin(), reference.end(),
                                          [&key](const TDevice *d) { return d->MS_Nbr() > key; });
            reference.insert(pos, device.get());
            list.SortAdd(std::move(device));
        }
        QCOMPARE(std::size_t(list.Count()), reference.size());
        for (int i = 0; i < list.Count(); ++i)
            QCOMPARE(list.Items(i), reference[std::size_t(i)]);
        for (const QByteArray &ms : kMS) {
            const auto first = std::find_if(reference.begin(), reference.end(),
                                            [&ms](const TDevice *d) { return d->MS_Nbr() == ms; });
            QCOMPARE(list.GetByMSNbr(ms), first == reference.end() ? nullptr : *first);
            for (const QByteArray &sn : kSN) {
                const auto both = std::find_if(reference.begin(), reference.end(), [&ms, &sn](const TDevice *d) {
                    return d->MS_Nbr() == ms && d->MFG_SN() == sn;
                });
                TDevice like;
                like.setMS_Nbr(ms);
                like.setMFG_SN(sn);
                TDevice *expectedMatch = both == reference.end() ? nullptr : *both;
                QCOMPARE(list.FindByMSNbrAnsMFG_SN(ms, sn), expectedMatch);
                QCOMPARE(list.FindByMSNbrAnsMFG_SN(like), expectedMatch);
            }
        }
    }
}

// Rooms are looked up by the packed keys of another list; keys that tie on their first eight bytes,
// shorter keys that are the start of longer ones and zero bytes must give what the keys give.
void TstDeviceNumberCodes::roomLookupByOtherListsKeys()
{
    const QList<QByteArray> keys = {"0101", "0102", "", "01", "010", "01010101", "010101010", "0101010100",
                                    QByteArray("01010101\0", 9), QByteArray("0101\0", 5), "0101010101", "01010102",
                                    "0101010101x", "\xff"};
    QRandomGenerator rng(4242);
    for (int round = 0; round < 100; ++round) {
        TRooms from;
        TRooms other;
        for (int i = 0; i < 12; ++i) {
            from.QuickAdd(pick(rng, keys));
            other.QuickAdd(pick(rng, keys));
        }
        // Byte order with equal keys in order of addition, whatever the packed keys say.
        for (int i = 1; i < other.Count(); ++i)
            QVERIFY(!(other.Items(i)->RM_Nbr() < other.Items(i - 1)->RM_Nbr()));
        for (int i = 0; i < from.Count(); ++i) {
            const QByteArray &key = from.Items(i)->RM_Nbr();
            TRoom *expected = nullptr;
            for (int j = 0; j < other.Count() && !expected; ++j) {
                if (other.Items(j)->RM_Nbr() == key)
                    expected = other.Items(j);
            }
            QCOMPARE(other.findFirstOf(from, i), expected);
            QCOMPARE(other.GetByNbr(key), expected);
        }
    }
}

QTEST_GUILESS_MAIN(TstDeviceNumberCodes)
#include "tst_devicenumbercodes.moc"
