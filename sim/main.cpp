// tessaly-sim: the simulated unit as a program, for demos and for tests that drive a separate
// process. Runs until SIGINT or SIGTERM.

#include <sys/socket.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>

#include "model/program_texts.h"
#include "sim/sim_net_server.h"

using namespace tessaly::sim;

namespace {

// The handler writes to [1] and the event loop watches [0]. The pair is global because a signal
// handler gets no argument through which it could be handed over. Both ends are -1 until
// InstallQuitSignals fills them.
int gSignalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write() are allowed, so it
// must not allocate, print or call Qt. The byte's value does not matter: its arrival makes the
// other end readable.
void OnSignal(int) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(gSignalPipe[1], &c, 1);
}

// Quits the event loop from the signal handler through a socket pair, the one safe way to reach Qt.
bool InstallQuitSignals(QCoreApplication& app) {
    // The pair must exist before sigaction() below, or an early signal would write to descriptor
    // -1 and be lost. Close-on-exec keeps both ends out of any program started from this process.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) return false;
    // Owned by the application object. A signal that comes before exec() is not lost: its byte
    // waits in the socket and ends the loop soon after it starts.
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] { app.quit(); });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // Lets many system calls interrupted by the signal resume instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &sa, nullptr) == 0 && ::sigaction(SIGTERM, &sa, nullptr) == 0;
}

// Refuses text that is no number as well as numbers outside 0..1: "1.5" parses but fails the
// range, and "nan" fails both comparisons. `out` is overwritten even on refusal, so use it only
// after true.
bool ParseShare(const QString& text, double& out) {
    bool ok = false;
    out = text.toDouble(&ok);
    return ok && out >= 0 && out <= 1;
}

// Zero passes because it asks for any free port; "70000" parses as an int but is refused by the
// range. As in ParseShare, `out` changes even on refusal.
bool ParsePort(const QString& text, int& out) {
    bool ok = false;
    out = text.toInt(&ok);
    return ok && out >= 0 && out <= 65535;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessaly-sim"));
    QCoreApplication::setApplicationVersion(
        QString::fromUtf8(tessaly::kVersionText.data(), tessaly::kVersionText.size()));

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral(
        "Simulated Tessaly unit. Serves a pseudo-terminal (as its serial port), TCP and UDP on a local "
        "address, answering like the unit. With no link option it serves the pseudo-terminal."));
    cli.addHelpOption();
    cli.addVersionOption();
    // Options built without a value name, like this one, are plain flags; those with a third
    // argument require a value.
    const QCommandLineOption pty(QStringLiteral("pty"),
                                 QStringLiteral("Serve a pseudo-terminal; print its path."));
    const QCommandLineOption tcp(QStringLiteral("tcp"),
                                 QStringLiteral("Serve TCP on PORT (unit: 9761, 0: any)."),
                                 QStringLiteral("PORT"));
    const QCommandLineOption udp(QStringLiteral("udp"),
                                 QStringLiteral("Serve UDP on PORT (unit: 39030, 0: any)."),
                                 QStringLiteral("PORT"));
    const QCommandLineOption address(QStringLiteral("address"),
                                     QStringLiteral("Address to bind (default 127.0.0.1)."),
                                     QStringLiteral("ADDR"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption discovery(
        QStringLiteral("discovery"),
        QStringLiteral("Answer discovery (listens on every address: for a private network namespace)."));
    const QCommandLineOption dropFrames(QStringLiteral("drop-frames"),
                                        QStringLiteral("Lose share P (0..1) of received frames."),
                                        QStringLiteral("P"));
    const QCommandLineOption dropBytes(QStringLiteral("drop-bytes"),
                                       QStringLiteral("Lose share P of reply bytes."), QStringLiteral("P"));
    const QCommandLineOption corruptBytes(QStringLiteral("corrupt-bytes"),
                                          QStringLiteral("Alter share P of reply bytes."),
                                          QStringLiteral("P"));
    const QCommandLineOption delay(QStringLiteral("delay-ms"), QStringLiteral("Delay every reply by N ms."),
                                   QStringLiteral("N"));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("Answer nothing."));
    const QCommandLineOption ignoreFirst(QStringLiteral("ignore-first"),
                                         QStringLiteral("Answer each frame only when it is repeated."));
    const QCommandLineOption otherAddress(QStringLiteral("other-address"),
                                          QStringLiteral("Answer from an ID that is not the unit's."));
    const QCommandLineOption identity(QStringLiteral("identity"),
                                      QStringLiteral("Identity text (default TESSALY V010)."),
                                      QStringLiteral("TEXT"));
    const QCommandLineOption locked(QStringLiteral("locked"),
                                    QStringLiteral("Start with the panel locked (password 0000)."));
    const QCommandLineOption digital(QStringLiteral("digital-input"),
                                     QStringLiteral("Report the digital-input option."));
    const QCommandLineOption pace(QStringLiteral("pace-baud"), QStringLiteral("Send reply bytes at N baud."),
                                  QStringLiteral("N"));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("Seed of levels and faults (default 1)."),
                                  QStringLiteral("N"));
    cli.addOptions({pty, tcp, udp, address, discovery, dropFrames, dropBytes, corruptBytes, delay, silent,
                    ignoreFirst, otherAddress, identity, locked, digital, pace, seed});
    // Does not return for --help, --version or an unknown option: the parser prints its text and
    // exits the process itself.
    cli.process(app);

    // Gives exit status 2, which keeps a bad command line apart from a server that fails to start,
    // which gives 1.
    auto usage = [&](const QString& why) {
        std::fprintf(stderr, "tessaly-sim: %s\n", qPrintable(why));
        return 2;
    };
    SimEndpoints ep;
    SimFaults faults;
    // Naming TCP or UDP turns the default off: `--tcp 9761` alone serves no pseudo-terminal, while
    // `--tcp 9761 --pty` serves both. --discovery alone does not count as a link.
    ep.pty = cli.isSet(pty) || (!cli.isSet(tcp) && !cli.isSet(udp));
    if (cli.isSet(tcp) && !ParsePort(cli.value(tcp), ep.tcpPort))
        return usage(QStringLiteral("bad --tcp port"));
    if (cli.isSet(udp) && !ParsePort(cli.value(udp), ep.udpPort))
        return usage(QStringLiteral("bad --udp port"));
    // Takes only a numeric address, with no name lookup, so a host name or an IPv6 address ends in
    // the error below.
    const QHostAddress at(cli.value(address));
    if (at.protocol() != QAbstractSocket::IPv4Protocol) return usage(QStringLiteral("bad --address"));
    ep.address = tessaly::Ipv4Of(at.toIPv4Address());
    ep.discovery = cli.isSet(discovery);
    if (cli.isSet(dropFrames) && !ParseShare(cli.value(dropFrames), faults.dropFrames))
        return usage(QStringLiteral("--drop-frames needs 0..1"));
    if (cli.isSet(dropBytes) && !ParseShare(cli.value(dropBytes), faults.dropBytes))
        return usage(QStringLiteral("--drop-bytes needs 0..1"));
    if (cli.isSet(corruptBytes) && !ParseShare(cli.value(corruptBytes), faults.corruptBytes))
        return usage(QStringLiteral("--corrupt-bytes needs 0..1"));
    bool ok = true;
    // The order matters: the left side converts and sets `ok` before `!ok` is read. "-5" is caught
    // by the sign test; "abc" converts to 0 and is caught only by `ok`.
    if (cli.isSet(delay) && ((faults.replyDelayMs = cli.value(delay).toInt(&ok)) < 0 || !ok))
        return usage(QStringLiteral("bad --delay-ms"));
    if (cli.isSet(pace) && ((faults.paceBaud = cli.value(pace).toInt(&ok)) < 0 || !ok))
        return usage(QStringLiteral("bad --pace-baud"));
    // An unsigned seed has no sign to test, so the comma operator does the assignment and then
    // yields just `!ok`.
    if (cli.isSet(seed) && ((faults.seed = cli.value(seed).toUInt(&ok)), !ok))
        return usage(QStringLiteral("bad --seed"));
    faults.silent = cli.isSet(silent);
    faults.ignoreFirst = cli.isSet(ignoreFirst);
    faults.otherAddress = cli.isSet(otherAddress);
    faults.locked = cli.isSet(locked);
    if (cli.isSet(identity)) faults.identity = cli.value(identity).toStdString();

    if (!InstallQuitSignals(app)) return usage(QStringLiteral("cannot install signal handlers"));
    SharedUnit unit;
    // Faults and the digital-input state are set before the server starts, so the first request
    // already meets them.
    unit.SetFaults(faults);
    unit.Edit([&](SimUnit& u) { u.State().digitalInput = cli.isSet(digital); });
    // Declared after `unit`, so it is destroyed first and the unit outlives it.
    SimNetServer server(unit);
    QString error;
    if (!server.Start(ep, &error)) {
        std::fprintf(stderr, "tessaly-sim: %s\n", qPrintable(error));
        return 1;
    }
    if (ep.pty) {
        std::printf("%s\n", qPrintable(server.PtyPath()));
        // Output to a pipe is buffered and exec() blocks until the end, so without the flush a
        // parent process would wait in vain for the path.
        std::fflush(stdout);
    }
    // quit() ends the loop with 0, so a stop by SIGINT or SIGTERM counts as success, and the
    // server and unit are destroyed normally.
    return app.exec();
}
