#pragma once

// What the benchmarks that run other programs share: CPU time of a process, the X server's
// process, and two cvlc processes playing a front and a rear file side by side (the floor of
// two-channel playback).

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <unistd.h>
#include <vector>

namespace velorina::bench {

// Serves events for ms milliseconds.
inline void Pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU seconds (user + system) of another process, from /proc; -1 when unknown.
inline double ProcessCpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray stat = f.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return -1;
    }
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (fields[11].toDouble() + fields[12].toDouble()) / ticks; // utime, stime
}

// Peak resident memory (VmHWM) of a process in KiB; -1 when unknown.
inline long PeakKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (pid <= 0 || !status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

// The X server of DISPLAY, from its lock file; 0 when unknown.
inline qint64 XServerPid()
{
    QString display = qEnvironmentVariable("DISPLAY");
    display = display.mid(display.indexOf(u':') + 1).section(u'.', 0, 0);
    QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(display));
    if (!lock.open(QIODevice::ReadOnly)) {
        return 0;
    }
    return lock.readAll().trimmed().toLongLong();
}

// Two cvlc processes, one per file, windows side by side at half size. VLC refuses to run as
// root, so as root they run as nobody with a readable copy of the X cookie.
class CvlcPair
{
public:
    CvlcPair(const QString& front, const QString& rear, int paneWidth)
    {
        QString program = QStringLiteral("cvlc");
        QStringList prefix;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (geteuid() == 0) {
            const QString cookie = scratch_.path() + QStringLiteral("/Xauthority");
            if (env.contains(QStringLiteral("XAUTHORITY"))) {
                QFile::copy(env.value(QStringLiteral("XAUTHORITY")), cookie);
                QFile::setPermissions(cookie, QFileDevice::ReadOwner | QFileDevice::ReadOther |
                                                  QFileDevice::ReadGroup);
                env.insert(QStringLiteral("XAUTHORITY"), cookie);
            }
            QFile::setPermissions(scratch_.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                       QFileDevice::ReadOther |
                                                       QFileDevice::ExeOther);
            env.insert(QStringLiteral("HOME"), scratch_.path());
            prefix = {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                      QStringLiteral("--clear-groups"), QStringLiteral("cvlc")};
            program = QStringLiteral("setpriv");
        }
        // --zoom=0.5 keeps a 1080p window at 960x540 (cvlc sizes its window to the video).
        const QStringList common = {QStringLiteral("--ignore-config"),
                                    QStringLiteral("--no-osd"),
                                    QStringLiteral("--disable-screensaver"),
                                    QStringLiteral("--no-snapshot-preview"),
                                    QStringLiteral("--no-video-title-show"),
                                    QStringLiteral("--play-and-exit"),
                                    QStringLiteral("--no-xlib"),
                                    QStringLiteral("--zoom=0.5"),
                                    QStringLiteral("--video-y=0")};
        for (int c = 0; c < 2; ++c) {
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(env);
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->setStandardOutputFile(QProcess::nullDevice());
            QStringList a = prefix + common;
            a << QStringLiteral("--video-x=%1").arg(c * paneWidth) << (c == 0 ? front : rear);
            p->start(program, a);
            players_.push_back(std::move(p));
        }
        for (auto& p : players_) {
            started_ = p->waitForStarted(10000) && started_;
        }
    }
    ~CvlcPair()
    {
        for (auto& p : players_) {
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
    CvlcPair(const CvlcPair&) = delete;
    CvlcPair& operator=(const CvlcPair&) = delete;

    bool Started() const { return started_; }
    bool Running() const
    {
        for (const auto& p : players_) {
            if (p->state() != QProcess::Running) {
                return false;
            }
        }
        return true;
    }
    // CPU seconds of both processes together.
    double CpuSeconds() const
    {
        double sum = 0;
        for (const auto& p : players_) {
            sum += ProcessCpuSeconds(p->processId());
        }
        return sum;
    }

    // Peak memory of both processes together, KiB.
    long PeakKiB() const
    {
        long sum = 0;
        for (const auto& p : players_) {
            sum += bench::PeakKiB(p->processId());
        }
        return sum;
    }

private:
    QTemporaryDir scratch_;
    std::vector<std::unique_ptr<QProcess>> players_;
    bool started_ = true;
};

} // namespace velorina::bench
