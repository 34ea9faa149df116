#pragma once

#include "cards/CardList.h"

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

// Follows a card folder that anything else may change: a sync tool, another copy of the program,
// the user's file manager. A change the system reports leads to a reading of the whole folder on a
// worker thread, as at start-up. A burst of changes is gathered into one reading: it starts once
// the folder has been quiet for QuietMs, or LongestWaitMs after the first change at the latest, so
// that a steady stream still shows. A change during a reading leads to one more after it. The folder
// above is watched too: when the card folder is replaced (moved away and made anew), the watch
// follows the path, not the moved folder. A network folder reports no changes; its owner asks for
// readings at moments of its own.
class CardFolderWatch final : public QObject {
    Q_OBJECT
public:
    // What the owner shows as a reading starts. The worker compares the new names with them and
    // finds where the wanted names (say the selected one) stand now, so that the window's thread
    // does neither with a folder of many thousand names.
    struct Shown {
        CardNames names;
        QStringList wanted;
        quint64 tag = 0; // handed back unchanged
    };
    struct Result {
        CardFolderRead read;
        bool unchanged = false;    // read without failure, and the names equal the shown ones
        QStringList wanted;        // as shown
        QList<qsizetype> wantedAt; // where each stands in the new names, or -1
        quint64 tag = 0;
    };

    // shown is asked on the owner's thread as each reading starts; done gets each result there.
    CardFolderWatch(QString folder, std::function<Shown()> shown, std::function<void(Result)> done,
                    QObject* parent = nullptr);
    // A reading under way finishes on its own; its result is dropped.
    ~CardFolderWatch() override;

    // Something may have changed: a reading follows soon, gathered with other changes.
    void changed();
    // A reading now, or right after the one under way.
    void readNow();

    // No reading under way or waiting to start.
    bool idle() const { return !m_running && !m_timer.isActive() && !m_again; }

signals:
    // A reading of the folder begins.
    void readingStarted();

public:
    static constexpr int QuietMs = 150;
    static constexpr int LongestWaitMs = 700;

private:
    void start();
    void finished(Result result);
    // Watches the folder at the path, again where the system dropped it or the path names another
    // folder now (one moved away and made anew); true when the watch moved.
    bool watchFolder();
    void aboveChanged();

    const QString m_folder;
    quint64 m_watchedDevice = 0; // the identity of the folder watched
    quint64 m_watchedInode = 0;
    std::function<Shown()> m_shown;
    std::function<void(Result)> m_done;
    QFileSystemWatcher m_watcher;
    QTimer m_timer;
    QElapsedTimer m_since; // since the first change not yet read
    bool m_running = false;
    bool m_again = false;
};
