// What Qt itself costs: a bare main window with a list, a table and a plain-text edit, linked against
// the program's Qt modules and ended like the program's probe, at its first painted window.
#include "bench/ProbeEnd.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTableWidget>

namespace {

class FirstPaint final : public QObject {
public:
    explicit FirstPaint(QWidget* watched) : m_watched(watched) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched == m_watched && !m_seen) {
            m_seen = true;
            EndProbedProcess();
        }
        return false;
    }

private:
    QWidget* m_watched;
    bool m_seen = false;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QMainWindow window;
    auto* central = new QWidget(&window);
    auto* layout = new QHBoxLayout(central);
    auto* list = new QListWidget(central);
    layout->addWidget(list);
    layout->addWidget(new QTableWidget(4, 2, central));
    layout->addWidget(new QPlainTextEdit(central));
    window.setCentralWidget(central);
    window.resize(771, 527);
    FirstPaint probe(list->viewport());
    list->viewport()->installEventFilter(&probe);
    window.show();
    return QApplication::exec();
}
