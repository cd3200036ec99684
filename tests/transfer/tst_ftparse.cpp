// The file transfer messages byte by byte, their registration, and one exchange over the UDP transport
// with a simulated device.
#include "protocol/TParseManager.h"
#include "protocol/TUDPCmd.h"
#include "protocol/TUDPCmdTransfer.h"
#include "transfer/FTParseClasses.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace kerno;

namespace {

// Adjacent string literals such as "1F40" "00012345" join into one string at compile time, so the
// gaps only mark field boundaries for the reader and add no bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Sixteen distinct bytes fill each 16-byte MD5 field, so a field that is shifted or cut by one
// byte shows up in the comparison.
const QByteArray kMD5 = hex("000102030405060708090A0B0C0D0E0F");

// Returns the message even when DoParse fails, so a test can check which fields a failed parse set
// and which it left at their defaults; ok is optional.
template <class T>
std::unique_ptr<T> parsed(const QByteArray &payload, bool *ok = nullptr)
{
    auto message = std::make_unique<T>();
    message->setCmdData(payload);
    const bool result = message->DoParse();
    if (ok)
        *ok = result;
    return message;
}

// Appends NUL bytes up to size; the callers always pass a size at least as large as the text (44
// or 18).
QByteArray padded(const QByteArray &text, int size)
{
    return text + QByteArray(size - text.size(), '\0');
}

} // namespace

class TstFTParse : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Fills the shared ParseManager() before any test runs; resultReplies and
        // queryOverTransport create and parse messages through that registry.
        RegisterFTParseClasses(ParseManager());
    }

    void registration()
    {
        // A fresh manager makes the list order depend only on RegisterFTParseClasses, with each
        // send key followed by its reply key.
        TParseManager manager;
        RegisterFTParseClasses(manager);
        const QStringList expected = {
            "S3001", "R3081", "S3002", "R3082", "S3003", "R3083", "S3004", "R3084", "S3101", "R3181", "S3102", "R3182",
            "S3103", "R3183", "S3104", "R3184", "S3105", "R3185", "S3011", "R3091", "S3012", "R3092", "R3013"};
        QStringList keys;
        for (const auto &entry : manager.ParseClassList())
            keys << entry.key;
        QCOMPARE(keys, expected);
        QCOMPARE(manager.GetParseClass("R3013"), parseClassOf<TParse_FT_Upgrade_Finished_R>());
        // The lowercase key still finds the class, so key lookup ignores case.
        QCOMPARE(manager.GetParseClass("r3185"), parseClassOf<TParse_FT_QUERY_R>());
        // Prefix "S" plus the code bytes 30 12 resolves to the same class as key "S3012"; the next
        // line maps a class back to its two code bytes.
        QCOMPARE(manager.GetParseClass("S", hex("3012")), parseClassOf<TParse_FT_Upgrade_CheckVersion_S>());
        QCOMPARE(manager.GetParseClassCode(parseClassOf<TParse_FT_Upload_TRANS_R>()), hex("3182"));
        // Each class once, each key once.
        QSet<TParseClass> classes;
        // If the 23 keys had a duplicate class or key, one of the set sizes below would fall under
        // 23.
        for (const auto &entry : manager.ParseClassList())
            classes.insert(entry.parseClass);
        QCOMPARE(classes.size(), expected.size());
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), expected.size());
    }

    void codesAtConstruction()
    {
        // The key's four hex digits split into the two codes: "S3001" gives CmdCode 0x30 and
        // SubCode 0x01.
        TParse_FT_DOWNLOAD_REQ_S request;
        QCOMPARE(request.CmdCode(), quint8(0x30));
        QCOMPARE(request.SubCode(), quint8(0x01));
        TParse_FT_QUERY_S query;
        QCOMPARE(query.CmdCode(), quint8(0x31));
        QCOMPARE(query.SubCode(), quint8(0x05));
        // The answers to a pushed file are not registered; their sender sets the code.
        TParse_FT_Relpy_TRANS_S reply;
        QCOMPARE(reply.CmdCode(), quint8(0));
        QCOMPARE(reply.SubCode(), quint8(0));
    }

    void packing_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("expected");

        // Each row message is packed through the TBaseParse interface, so DoPacking is reached
        // through the base type rather than a concrete one.
        const auto pack = [](TBaseParse &&message) {
            message.DoPacking();
            return message.CmdData();
        };
        {
            TParse_FT_DOWNLOAD_REQ_S m;
            // ResID 8000 = 0x1F40, big-endian. The layout is ResID 2, TotalLen 4, PackLen 2, MD5
            // 16, then the name with no terminator; 0x12400 keeps only 0x2400.
            m.setResID(8000);
            m.setTotalLen(0x00012345);
            m.setPackLen(0x12400); // only the low 16 bits travel
            m.setMD5Str(kMD5);
            m.setFileName("res.zip");
            QTest::newRow("DOWNLOAD_REQ_S") << pack(std::move(m)) << hex("1F40" "00012345" "2400") + kMD5 + "res.zip";
        }
        {
            TParse_FT_DOWNLOAD_REQ_S m;
            // With ResID 8888 and a directory set, the name field becomes a JSON object holding
            // dir and name, followed by one NUL.
            m.setResID(8888);
            m.setTotalLen(5);
            m.setPackLen(1024);
            m.setMD5Str(kMD5);
            m.setDirName("data");
            m.setFileName("a.txt");
            QTest::newRow("DOWNLOAD_REQ_S 8888") << pack(std::move(m))
                << hex("22B8" "00000005" "0400") + kMD5 + QByteArray("{\"dir\":\"data\",\"name\":\"a.txt\"}") + '\0';
        }
        {
            TParse_FT_DOWNLOAD_REQ_S m;
            m.setResID(8001);
            m.setMD5Str(kMD5);
            // A 50-byte name is cut to its first 44 bytes. TotalLen and PackLen were never set, so
            // they pack as zeros.
            m.setFileName(QByteArray(44, 'n') + "cutoff");
            QTest::newRow("DOWNLOAD_REQ_S 50-byte name") << pack(std::move(m))
                << hex("1F41" "00000000" "0000") + kMD5 + QByteArray(44, 'n');
        }
        {
            TParse_FT_DOWNLOAD_TRANS_S m;
            m.setResID(8001);
            // Packet number 70000 loses its top bit and travels as 0x1170, followed by the 2-byte
            // length and then the data.
            m.setPackNo(70000); // 0x11170
            m.setPackLen(3);
            m.setPackData(hex("ABCDEF"));
            QTest::newRow("DOWNLOAD_TRANS_S") << pack(std::move(m)) << hex("1F41" "1170" "0003" "ABCDEF");
        }
        {
            TParse_FT_DOWNLOAD_END_S m;
            m.setResID(8000);
            QTest::newRow("DOWNLOAD_END_S") << pack(std::move(m)) << hex("1F40");
        }
        {
            TParse_FT_DOWNLOAD_CANCEL_S m;
            m.setResID(8100);
            QTest::newRow("DOWNLOAD_CANCEL_S") << pack(std::move(m)) << hex("1FA4");
        }
        {
            TParse_FT_Upload_CANCEL_S m;
            m.setResID(8888);
            QTest::newRow("Upload_CANCEL_S") << pack(std::move(m)) << hex("22B8");
        }
        {
            TParse_FT_Upgrade_CheckVersion_S m;
            // 99999 = 0x1869F, so 0x869F is packed.
            m.setResID(99999); // only the low 16 bits travel
            QTest::newRow("Upgrade_CheckVersion_S") << pack(std::move(m)) << hex("869F");
        }
        {
            TParse_FT_UPLOAD_REQ_S m;
            m.setResID(8020);
            // With ResID 8020 only the 2-byte ResID is packed and the file name is dropped.
            m.setFileName("ignored");
            QTest::newRow("UPLOAD_REQ_S") << pack(std::move(m)) << hex("1F54");
        }
        {
            TParse_FT_UPLOAD_REQ_S m;
            m.setResID(8888);
            m.setDirName("/mnt/cfg");
            // Quotes inside the name come out escaped as \" in the JSON, which again ends in a
            // NUL.
            m.setFileName("x \"y\".ini");
            QTest::newRow("UPLOAD_REQ_S 8888") << pack(std::move(m))
                << hex("22B8") + QByteArray("{\"dir\":\"/mnt/cfg\",\"name\":\"x \\\"y\\\".ini\"}") + '\0';
        }
        {
            TParse_FT_Upload_TRANS_S m;
            m.setResID(8888);
            m.setPackNo(5);
            m.setPackLen(1024);
            QTest::newRow("Upload_TRANS_S") << pack(std::move(m)) << hex("22B8" "0005" "0400");
        }
        {
            TParse_FT_Upload_END_S m;
            m.setResID(8100);
            m.setRetCode(1);
            QTest::newRow("Upload_END_S") << pack(std::move(m)) << hex("1FA4" "01");
        }
        {
            TParse_FT_QUERY_S m;
            // The query payload opens with a 01 byte, then ResID 8200 = 0x2008.
            m.setResID(8200);
            QTest::newRow("QUERY_S") << pack(std::move(m)) << hex("01" "2008");
        }
        {
            TParse_FT_Upgrade_Reboot_S m;
            m.setResID(8200);
            m.setFirmSize(0x00A0B0C0);
            m.setPackLen(1024);
            m.setFirmMD5(kMD5);
            QTest::newRow("Upgrade_Reboot_S") << pack(std::move(m)) << hex("2008" "00A0B0C0" "0400") + kMD5;
        }
        {
            TParse_FT_Relpy_Download_S m;
            m.setResID(8888);
            m.setAgree(0);
            m.setPackLen(4096);
            QTest::newRow("Relpy_Download_S") << pack(std::move(m)) << hex("22B8" "00" "1000");
        }
        {
            TParse_FT_Relpy_TRANS_S m;
            // RetCode is never set here and packs as 00.
            m.setResID(8888);
            QTest::newRow("Relpy_TRANS_S") << pack(std::move(m)) << hex("22B8" "00");
        }
        {
            TParse_FT_Relpy_END_S m;
            m.setResID(8888);
            m.setRetCode(2);
            QTest::newRow("Relpy_END_S") << pack(std::move(m)) << hex("22B8" "02");
        }
    }

    void packing()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, expected);
        // Spaced hex makes a failure message show the byte where the payloads part.
        QCOMPARE(payload.toHex(' '), expected.toHex(' '));
    }

    void downloadRequestShortName()
    {
        TParse_FT_DOWNLOAD_REQ_S m;
        m.setResID(8001);
        m.setMD5Str(kMD5);
        m.setFileName("a.bin");
        m.DoPacking();
        // 29 = 24 header bytes + 5 name bytes; a short name is neither padded to 44 nor
        // terminated.
        QCOMPARE(m.CmdData().size(), 29);
    }

    void downloadReqReply_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("resID");
        QTest::addColumn<int>("agree");
        QTest::addColumn<int>("packLen");
        // Reply layout: ResID 2, Agree 1, PackLen 2. A payload that stops after Agree fails in
        // both short rows. A refusal still reads back code 3, while an agreement reads back 255.
        // An empty payload leaves ResID 0 and Agree 255, the untouched values.
        QTest::newRow("accepted") << hex("1F40" "00" "0400") << true << 8000 << 0 << 1024;
        QTest::newRow("refused") << hex("1F40" "03" "0000") << true << 8000 << 3 << 0;
        QTest::newRow("refusal, short") << hex("1F40" "03") << false << 8000 << 3 << 0;
        QTest::newRow("agree without block size") << hex("1F40" "00") << false << 8000 << 255 << 0;
        QTest::newRow("empty") << QByteArray() << false << 0 << 255 << 0;
    }

    void downloadReqReply()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, ok);
        QFETCH(int, resID);
        QFETCH(int, agree);
        QFETCH(int, packLen);
        bool result;
        auto m = parsed<TParse_FT_DOWNLOAD_REQ_R>(payload, &result);
        QCOMPARE(result, ok);
        QCOMPARE(m->ResID(), resID);
        QCOMPARE(int(m->Agree()), agree);
        QCOMPARE(m->PackLen(), packLen);
    }

    void resultReplies_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("resID");
        QTest::addColumn<int>("retCode");
        // All six reply classes share the layout ResID 2 plus RetCode 1. A 2-byte payload fails
        // and leaves RetCode 255.
        for (const char *key : {"R3082", "R3083", "R3084", "R3184", "R3091", "R3013"}) {
            QTest::addRow("%s success", key) << key << hex("1F40" "00") << 8000 << 0;
            QTest::addRow("%s failure", key) << key << hex("22B8" "07") << 8888 << 7;
            QTest::addRow("%s short", key) << key << hex("22B8") << 8888 << 255;
        }
    }

    // Made through the registry, as the transport makes them.
    void resultReplies()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, payload);
        QFETCH(int, resID);
        QFETCH(int, retCode);
        // The class is looked up by key in the shared registry and built with its create(), as the
        // transport does.
        const TParseClass cls = ParseManager().GetParseClass(key);
        QVERIFY(cls);
        auto message = cls->create();
        message->setCmdData(payload);
        // Rows expecting RetCode 255 are the ones where DoParse must fail.
        QCOMPARE(message->DoParse(), retCode != 255);
        // The same pair of getters is read through each concrete type, which the dynamic_cast
        // chain below selects.
        const auto read = [&](auto *typed) { return std::pair(typed->ResID(), int(typed->RetCode())); };
        std::pair<int, int> fields;
        if (auto *a = dynamic_cast<TParse_FT_DOWNLOAD_TRANS_R *>(message.get()))
            fields = read(a);
        else if (auto *b = dynamic_cast<TParse_FT_DOWNLOAD_END_R *>(message.get()))
            fields = read(b);
        else if (auto *c = dynamic_cast<TParse_FT_DOWNLOAD_CANCEL_R *>(message.get()))
            fields = read(c);
        else if (auto *d = dynamic_cast<TParse_FT_Upload_CANCEL_R *>(message.get()))
            fields = read(d);
        else if (auto *e = dynamic_cast<TParse_FT_Upgrade_Reboot_R *>(message.get()))
            fields = read(e);
        else if (auto *f = dynamic_cast<TParse_FT_Upgrade_Finished_R *>(message.get()))
            fields = read(f);
        else
            QFAIL("unexpected class");
        QCOMPARE(fields.first, resID);
        QCOMPARE(fields.second, retCode);
    }

    void uploadEndReply()
    {
        bool ok;
        // Only the 2-byte ResID is required; one byte fails.
        QCOMPARE(parsed<TParse_FT_Upload_END_R>(hex("22B8"), &ok)->ResID(), 8888);
        QVERIFY(ok);
        parsed<TParse_FT_Upload_END_R>(hex("22"), &ok);
        QVERIFY(!ok);
    }

    void uploadReqReply_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("retCode");
        QTest::addColumn<quint32>("totalLen");
        QTest::addColumn<int>("packLen");
        QTest::addColumn<QByteArray>("md5");
        QTest::addColumn<QString>("fileName");
        // The fixed head is ResID 2, RetCode 1, TotalLen 4, PackLen 2, MD5 16 = 25 bytes; the name
        // of up to 44 bytes follows.
        const QByteArray head = hex("22B8" "00" "00012345" "0400") + kMD5;
        QTest::newRow("full") << head + padded("a.txt", 44) << 0 << quint32(0x12345) << 1024 << kMD5 << "a.txt";
        // "\x01" is closed before "config" because a hex escape would otherwise swallow the
        // following 'c'. Leading and trailing control bytes, spaces and NUL padding are trimmed.
        QTest::newRow("trimmed") << head + padded(" \x01" "config.tar\x1f ", 44) << 0 << quint32(0x12345) << 1024 << kMD5
                                 << "config.tar";
        QTest::newRow("short name") << head + "b.cfg" << 0 << quint32(0x12345) << 1024 << kMD5 << "b.cfg";
        QTest::newRow("longer than 44") << head + QByteArray(50, 'x') << 0 << quint32(0x12345) << 1024 << kMD5
                                        << QString(44, 'x');
        QTest::newRow("no name") << head << 0 << quint32(0x12345) << 1024 << kMD5 << "";
        // A refusal reaches the caller as 255, with nothing after it decoded.
        QByteArray refused = head + padded("a.txt", 44);
        // Byte 2 is RetCode, just after the 2-byte ResID; code 3 reports 255 and leaves every
        // later field at its default.
        refused[2] = 3;
        QTest::newRow("refused") << refused << 255 << quint32(0) << 0 << QByteArray() << "";
        // 24 bytes stops inside the MD5, one short of the fixed head, so nothing past ResID is
        // decoded.
        QTest::newRow("24 bytes") << head.left(24) << 255 << quint32(0) << 0 << QByteArray() << "";
    }

    void uploadReqReply()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, retCode);
        QFETCH(quint32, totalLen);
        QFETCH(int, packLen);
        QFETCH(QByteArray, md5);
        QFETCH(QString, fileName);
        auto m = parsed<TParse_FT_UPLOAD_REQ_R>(payload);
        QCOMPARE(m->ResID(), 8888);
        QCOMPARE(int(m->RetCode()), retCode);
        QCOMPARE(m->TotalLen(), totalLen);
        QCOMPARE(m->PackLen(), packLen);
        QCOMPARE(m->MD5Str(), md5);
        QCOMPARE(m->FileName(), fileName);
    }

    void uploadTransReply_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("retCode");
        QTest::addColumn<int>("packNo");
        QTest::addColumn<int>("packLen");
        QTest::addColumn<QByteArray>("data");
        // The header is ResID 2, RetCode 1, PackNo 2, PackLen 2, and exactly PackLen data bytes
        // must follow. PackLen 0x03E8 = 1000 against 999 bytes fails, and so does one byte too
        // many.
        QTest::newRow("block") << hex("22B8" "00" "0005" "0003" "ABCDEF") << 0 << 5 << 3 << hex("ABCDEF");
        QTest::newRow("empty block") << hex("22B8" "00" "0006" "0000") << 0 << 6 << 0 << QByteArray();
        // PackLen 1000 with 1006 bytes in all: one byte missing.
        QTest::newRow("one byte short") << hex("22B8" "00" "0005" "03E8") + QByteArray(999, 'd') << 255 << 5 << 1000
                                        << QByteArray();
        QTest::newRow("one byte over") << hex("22B8" "00" "0005" "0003" "ABCDEF00") << 255 << 5 << 3 << QByteArray();
        // A nonzero RetCode reports 255. PackNo and PackLen are still decoded, but the data is
        // not.
        QTest::newRow("refused") << hex("22B8" "02" "0005" "0003" "ABCDEF") << 255 << 5 << 3 << QByteArray();
        // Five bytes reach PackNo, yet PackNo and PackLen both stay 0 when the header is cut.
        QTest::newRow("header cut") << hex("22B8" "00" "0005") << 255 << 0 << 0 << QByteArray();
    }

    void uploadTransReply()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, retCode);
        QFETCH(int, packNo);
        QFETCH(int, packLen);
        QFETCH(QByteArray, data);
        auto m = parsed<TParse_FT_Upload_TRANS_R>(payload);
        QCOMPARE(m->ResID(), 8888);
        QCOMPARE(int(m->RetCode()), retCode);
        QCOMPARE(m->PackNo(), packNo);
        QCOMPARE(m->PackLen(), packLen);
        QCOMPARE(m->PackData(), data);
    }

    void queryReply_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("retState");
        QTest::addColumn<QByteArray>("md5");
        QTest::addColumn<QDateTime>("resTime");
        // 0x0001517F = 86399 seconds, one second before the end of day one. The expected value is
        // a local QDateTime, so the seconds must land on these wall-clock fields whatever zone the
        // test runs in.
        QTest::newRow("end of first day") << hex("01" "2008" "00") + kMD5 + hex("0001517F") << 0 << kMD5
                                          << QDateTime(QDate(1970, 1, 1), QTime(23, 59, 59));
        QTest::newRow("2024-02-29 12:34:56") << hex("01" "2008" "00") + kMD5 + hex("65E079F0") << 0 << kMD5
                                             << QDateTime(QDate(2024, 2, 29), QTime(12, 34, 56));
        // State 1 (not held) ends the payload and is reported as is. State 0 needs both MD5 and
        // time; without the time it reports 255.
        QTest::newRow("not held") << hex("01" "2008" "01") << 1 << QByteArray() << QDateTime();
        QTest::newRow("held, cut short") << hex("01" "2008" "00") + kMD5 << 255 << QByteArray() << QDateTime();
    }

    void queryReply()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, retState);
        QFETCH(QByteArray, md5);
        QFETCH(QDateTime, resTime);
        auto m = parsed<TParse_FT_QUERY_R>(payload);
        QCOMPARE(m->ResID(), 8200);
        QCOMPARE(int(m->RetState()), retState);
        QCOMPARE(m->MD5str(), md5);
        QCOMPARE(m->ResTime(), resTime);
        if (resTime.isValid())
            QCOMPARE(m->ResTime().timeSpec(), Qt::LocalTime);
    }

    void checkVersionReply()
    {
        bool ok;
        // The layout is ResID, RetCode, an 18-byte version field, 4-byte length, MD5. The leading
        // space and NUL padding are trimmed, and 0x100000 = 1048576.
        auto m = parsed<TParse_FT_Upgrade_CheckVersion_R>(hex("2008" "00") + padded(" V2.10.3", 18) + hex("00100000") + kMD5, &ok);
        QVERIFY(ok);
        QCOMPARE(m->ResID(), 8200);
        QCOMPARE(int(m->RetCode()), 0);
        QCOMPARE(m->Version(), QStringLiteral("V2.10.3"));
        QCOMPARE(m->Length(), quint32(0x100000));
        QCOMPARE(m->MD5Str(), kMD5);

        // A version with no length or MD5 fails and reports 255. A nonzero code with nothing after
        // it keeps its value, 4.
        m = parsed<TParse_FT_Upgrade_CheckVersion_R>(hex("2008" "00") + padded("V1", 18), &ok);
        QVERIFY(!ok);
        QCOMPARE(int(m->RetCode()), 255);
        m = parsed<TParse_FT_Upgrade_CheckVersion_R>(hex("2008" "04"), &ok);
        QCOMPARE(int(m->RetCode()), 4);
    }

    // A query over the UDP transport: the device's result is parsed into the reply class.
    void queryOverTransport()
    {
        TUDPCmdTransfer tool;
        tool.setLocalAddress("127.0.0.1");
        tool.setLocalPort(0);
        QVERIFY(tool.Start());
        const quint16 port = quint16(tool.LocalPort());
        tool.setRemotePort(port);

        const int device = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(0x7F000002);
        QCOMPARE(::bind(device, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
        QByteArray request;
        std::thread peer([&] {
            char buffer[2048];
            // The 3-second poll lets the thread return if no request arrives, so join below cannot
            // hang.
            pollfd p{device, POLLIN, 0};
            if (::poll(&p, 1, 3000) <= 0)
                return;
            request = QByteArray(buffer, ::recv(device, buffer, sizeof buffer, 0));
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr.s_addr = htonl(0x7F000001);
            const auto send = [&](const QByteArray &bytes) {
                ::sendto(device, bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
            };
            // Acknowledgement, then the result: 31 85, same ID, payload of a held resource.
            const QByteArray id = request.mid(10, 2);
            // Offset 10 follows A1F1, the 2 length bytes, 4 address bytes and 2 code bytes, so the
            // replies reuse the request's command ID. frame inserts that ID after the code and
            // sets length = inner + 9. The low byte goes first, then the high byte plus 0x5A, and
            // a trailing byte sums the inner bytes mod 256. The request has a 7-byte inner part,
            // giving 16 = 0x10, 5A.
            const auto frame = [&](const QByteArray &codeAndBody) {
                const QByteArray inner = codeAndBody.left(2) + id + codeAndBody.mid(2);
                const int length = inner.size() + 9;
                QByteArray f = hex("A1F1") + char(length & 0xFF) + char((length >> 8) + 0x5A) + hex("7F000001") + inner;
                quint8 sum = 0;
                for (char c : inner)
                    sum += quint8(c);
                return f + char(sum);
            };
            // The empty-bodied first frame has a 4-byte inner part, so its length is 13. The
            // result frame carries 28 inner bytes, so its length is 37.
            send(frame(hex("B5A1")));
            send(frame(hex("3185" "01" "2008" "00") + kMD5 + hex("0001517F")));
        });

        TParse_FT_QUERY_S query;
        query.setResID(8200);
        query.DoPacking();
        TUDPCmd cmd;
        cmd.setCmdCode(query.CmdCode());
        cmd.setSubCode(query.SubCode());
        cmd.setCmdID(0x0BAD);
        cmd.setCmdData(query.CmdData());
        cmd.setWantReturn(true);
        // SendCmd returns only after the exchange. request is written by the peer thread and read
        // only after join, which orders the two.
        const bool ok = tool.SendCmd(0xF1, cmd, port, "127.0.0.2");
        peer.join();
        ::close(device);
        QVERIFY(ok);
        // Checksum: 0x31+0x05+0x0B+0xAD+0x01+0x20+0x08 = 0x117, and the char keeps 0x17.
        QCOMPARE(request, hex("A1F1105A7F000002" "3105" "0BAD" "012008") + char(0x31 + 0x05 + 0x0B + 0xAD + 0x01 + 0x20 + 0x08));
        QVERIFY(cmd.ReturnCmd());
        // Parse() yields the class registered for R3185 in the shared registry.
        auto *reply = dynamic_cast<TParse_FT_QUERY_R *>(cmd.ReturnCmd()->Parse());
        QVERIFY(reply);
        QCOMPARE(reply->ResID(), 8200);
        QCOMPARE(int(reply->RetState()), 0);
        QCOMPARE(reply->MD5str(), kMD5);
        QCOMPARE(reply->SrcIP(), QByteArray("127.0.0.2"));
        QCOMPARE(reply->CmdID(), 0x0BAD);
    }
};

// Runs the tests under a QCoreApplication with no GUI. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TstFTParse)
#include "tst_ftparse.moc"
