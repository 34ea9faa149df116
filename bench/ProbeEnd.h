#pragma once
// How a start-up probe ends its process once the window it waits for has been painted: at once, or,
// with KT_PROBE_IDLE_RSS set, after a second of idling, printing the resident memory in kB then.

#include <QByteArray>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

inline void EndProbedProcess()
{
    if (!qEnvironmentVariableIsSet("KT_PROBE_IDLE_RSS")) {
        QTimer::singleShot(0, [] {
            std::fflush(nullptr);
            std::_Exit(0);
        });
        return;
    }
    QTimer::singleShot(1000, [] {
        QFile status(QStringLiteral("/proc/self/status"));
        long kb = -1;
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("VmRSS:"))
                    kb = line.mid(6).trimmed().split(' ').value(0).toLong();
        }
        std::printf("%ld\n", kb);
        std::fflush(nullptr);
        std::_Exit(kb > 0 ? 0 : 1);
    });
}
