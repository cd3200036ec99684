// The blocked sequence behind the device lists, against std::vector under the same edits.
#include "project/BlockedVector.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <vector>

using namespace kerno;

// BlockedVector is checked against std::vector by applying the same random edits to both.
class TstBlockedVector : public QObject
{
    Q_OBJECT

private slots:
    void editsMatchAPlainVector()
    {
        // A fixed seed makes every run repeat the same edits.
        QRandomGenerator rng(7);
        BlockedVector<int> blocked;
        std::vector<int> plain;
        // Compares the two containers in four ways: size, forward iteration, indexing and iterator
        // offset at every 97th position, and decrementing from end() back to begin().
        const auto same = [&] {
            if (blocked.size() != plain.size())
                return false;
            // Forward walk, random access and the backward walk agree with the plain vector.
            if (!std::equal(blocked.begin(), blocked.end(), plain.begin(), plain.end()))
                return false;
            for (std::size_t i = 0; i < plain.size(); i += 97)
                if (blocked[i] != plain[i] || *(blocked.begin() + std::ptrdiff_t(i)) != plain[i])
                    return false;
            std::vector<int> backwards;
            for (auto it = blocked.end(); it != blocked.begin();)
                backwards.push_back(*--it);
            return std::equal(backwards.rbegin(), backwards.rend(), plain.begin(), plain.end());
        };
        // Grows well past several blocks, shrinks to nothing, grows again.
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 5000; ++i) {
                // Positions range over 0 to size inclusive, so appending at the end is covered
                // too.
                const std::size_t pos = rng.bounded(quint32(plain.size() + 1));
                const int value = int(rng.generate());
                blocked.insert(pos, value);
                plain.insert(plain.begin() + std::ptrdiff_t(pos), value);
                // A full comparison every 500 inserts keeps the cost down while still catching a
                // divergence close to where it began.
                if (i % 500 == 0)
                    QVERIFY(same());
            }
            QVERIFY(same());
            while (!plain.empty()) {
                const std::size_t pos = rng.bounded(quint32(plain.size()));
                blocked.erase(pos);
                plain.erase(plain.begin() + std::ptrdiff_t(pos));
                // While shrinking, the containers are compared whenever the size is a multiple of
                // 700, which includes size zero.
                if (plain.size() % 700 == 0)
                    QVERIFY(same());
            }
            QVERIFY(blocked.empty());
            QVERIFY(blocked.begin() == blocked.end());
        }
    }

    void sortedInsertionAndSearch()
    {
        // Kept sorted by insertion at the upper bound, as the device lists do.
        BlockedVector<int> blocked;
        QRandomGenerator rng(11);
        for (int i = 0; i < 6000; ++i) {
            const int key = int(rng.bounded(100));
            // Inserting at the upper bound places each key after its equal keys, so the sequence
            // stays sorted without being sorted afterwards.
            blocked.insert(std::size_t(std::upper_bound(blocked.begin(), blocked.end(), key) - blocked.begin()), key);
        }
        QVERIFY(std::is_sorted(blocked.begin(), blocked.end()));
        const auto range = std::equal_range(blocked.begin(), blocked.end(), 42);
        QVERIFY(range.second - range.first > 0);
        QVERIFY(std::all_of(range.first, range.second, [](int k) { return k == 42; }));
        // indexOf gives the first position of the value, the start of its equal range; an absent
        // value gives size().
        QCOMPARE(blocked.indexOf(42), std::size_t(range.first - blocked.begin()));
        QCOMPARE(blocked.indexOf(1000), blocked.size());
        blocked.clear();
        QCOMPARE(blocked.size(), std::size_t(0));
        // The container stays usable after clear.
        blocked.push_back(5);
        QCOMPARE(blocked.back(), 5);
    }
};

QTEST_APPLESS_MAIN(TstBlockedVector)
#include "tst_blockedvector.moc"
