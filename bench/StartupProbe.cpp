// Linked into a copy of the program for the start-up benchmark: ends the process as soon as the
// main window with its card list has been painted the first time, so that the benchmark can time
// the whole process from its start to the first painted window; with KT_PROBE_UNTIL_LISTED set, as
// soon as the list has been painted with the cards in it.
#include "bench/ProbeEnd.h"
#include "editor/FileListBox.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

class FirstPaint final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || m_seen)
            return false;
        // The main window's card list, by its name.
        const auto* list = qobject_cast<const FileListBox*>(watched->parent());
        if (!list || list->objectName() != u"List" || watched != list->viewport())
            return false;
        // The names come in when the worker's reading is done, before or after the first picture;
        // a picture painted before then shows an empty list.
        if (m_untilListed && !list->namesIn())
            return false;
        m_seen = true;
        // The rest of the window is painted and flushed in the same pass; end right after it.
        EndProbedProcess();
        return false;
    }

private:
    bool m_seen = false;
    // Waits instead for the first picture that shows the cards.
    const bool m_untilListed = qEnvironmentVariableIsSet("KT_PROBE_UNTIL_LISTED");
};

void installFirstPaintProbe()
{
    qApp->installEventFilter(new FirstPaint);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installFirstPaintProbe)
