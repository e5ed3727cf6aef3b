// A stranger on the unit's network: sends datagrams from an address and port of its own, again
// and again for a while, then ends.
//
//     foreign_datagrams FROM-ADDRESS TO-ADDRESS TO-PORT MILLISECONDS HEX-DATAGRAM...
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>
#include <QUdpSocket>

namespace {
constexpr quint16 kUnitUdpPort = 39030;  // the stranger pretends to be a unit
constexpr int kPauseMs = 20;
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6) return 2;
    QUdpSocket socket;
    if (!socket.bind(QHostAddress(args[1]), kUnitUdpPort,
                     QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
        return 3;
    const QHostAddress to(args[2]);
    const auto port = static_cast<quint16>(args[3].toUInt());
    QList<QByteArray> datagrams;
    for (qsizetype i = 5; i < args.size(); ++i) datagrams << QByteArray::fromHex(args[i].toLatin1());
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < args[4].toInt()) {
        for (const QByteArray& d : datagrams)
            if (socket.writeDatagram(d, to, port) != d.size()) return 4;
        QThread::msleep(kPauseMs);
    }
    return 0;
}
