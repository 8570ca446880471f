// Which Alpaca discovery requests kelvane-alpaca answers: only senders that can reach the HTTP
// server where it listens. A machine's own addresses are given, so that every case runs on any
// machine; discovery on the real sockets is driven by the Alpaca client test.
#include "alpaca/discovery.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The address is set before the prefix length, because Qt interprets the length by the kind of
// address already there: up to 32 for IPv4, up to 128 for IPv6.
QNetworkAddressEntry Entry(const QString& address, int prefixLength) {
    QNetworkAddressEntry entry;
    entry.setIp(QHostAddress(address));
    entry.setPrefixLength(prefixLength);
    return entry;
}

// A machine with loopback, one IPv4 network and one IPv6 network.
const QList<QNetworkAddressEntry> OwnAddresses = {Entry(u"127.0.0.1"_s, 8), Entry(u"::1"_s, 128),
                                                  Entry(u"192.168.7.20"_s, 24),
                                                  Entry(u"2001:db8:1::20"_s, 64)};

} // namespace

// Qt Test pairs the two slots by the _data suffix and runs the test once for each row of the
// table.
class tst_AlpacaDiscovery : public QObject {
    Q_OBJECT

private slots:
    void answersOnlySendersThatCanReachTheServer_data();
    void answersOnlySendersThatCanReachTheServer();
};

void tst_AlpacaDiscovery::answersOnlySendersThatCanReachTheServer_data() {
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<bool>("answered");
    QTest::newRow("loopback: this machine") << u"127.0.0.1"_s << u"127.0.0.1"_s << true;
    // The sender's address is one of OwnAddresses, so the request comes from this machine, which
    // can reach its own loopback.
    QTest::newRow("loopback: this machine's network address")
        << u"127.0.0.1"_s << u"192.168.7.20"_s << true;
    // An IPv4 sender seen through an IPv6 socket has this form and must count as plain 127.0.0.1.
    QTest::newRow("loopback: mapped into IPv6") << u"127.0.0.1"_s << u"::ffff:127.0.0.1"_s << true;
    QTest::newRow("loopback: a neighbour") << u"127.0.0.1"_s << u"192.168.7.21"_s << false;
    // The sender is this machine here too, but an IPv4 listener cannot be reached over IPv6.
    QTest::newRow("loopback: this machine over IPv6")
        << u"127.0.0.1"_s << u"2001:db8:1::20"_s << false;
    QTest::newRow("IPv6 loopback: this machine") << u"::1"_s << u"2001:db8:1::20"_s << true;
    QTest::newRow("IPv6 loopback: a neighbour") << u"::1"_s << u"2001:db8:1::21"_s << false;
    QTest::newRow("every IPv4 network: anyone") << u"0.0.0.0"_s << u"10.1.2.3"_s << true;
    QTest::newRow("every IPv4 network: IPv6 sender")
        << u"0.0.0.0"_s << u"2001:db8:1::21"_s << false;
    QTest::newRow("every address: IPv6 sender") << u"::"_s << u"2001:db8:9::1"_s << true;
    QTest::newRow("every address: IPv4 sender") << u"::"_s << u"10.1.2.3"_s << true;
    QTest::newRow("one address: its network") << u"192.168.7.20"_s << u"192.168.7.99"_s << true;
    QTest::newRow("one address: this machine") << u"192.168.7.20"_s << u"127.0.0.1"_s << true;
    QTest::newRow("one address: another network")
        << u"192.168.7.20"_s << u"192.168.8.99"_s << false;
    QTest::newRow("one IPv6 address: its network")
        << u"2001:db8:1::20"_s << u"2001:db8:1::beef"_s << true;
    // The /64 prefix covers the first four groups, here 2001:db8:2:0 against the machine's
    // 2001:db8:1:0.
    QTest::newRow("one IPv6 address: another network")
        << u"2001:db8:1::20"_s << u"2001:db8:2::beef"_s << false;
}

void tst_AlpacaDiscovery::answersOnlySendersThatCanReachTheServer() {
    QFETCH(QString, listen);
    QFETCH(QString, sender);
    QFETCH(bool, answered);
    // The sender is the first argument, although the table's first column is the listening
    // address.
    QCOMPARE(alpaca::CanReach(QHostAddress(sender), QHostAddress(listen), OwnAddresses), answered);
}

QTEST_GUILESS_MAIN(tst_AlpacaDiscovery)
#include "tst_alpaca_discovery.moc"
