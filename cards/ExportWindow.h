#pragma once

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class CardExport;
class SearchDesk;
class TransferRun;

// The window "Export karet": the cards of the list into one CSV file, on a worker thread.
// Modeless; the window thread never waits for the cards.
class ExportWindow final : public QDialog {
    Q_OBJECT
public:
    ExportWindow(QWidget* parent, SearchDesk& desk);
    ~ExportWindow() override;

    // Shows the window, or brings it to the front.
    void ShowModeless();
    // True while an export runs.
    bool running() const { return m_run != nullptr; }

signals:
    // The export ended and its message was shown (for tests and the caller).
    void finished(const QString& message);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void chooseFile();
    void start();
    void cancelOrClose();
    void gathered(std::shared_ptr<CardExport> job);
    void write(std::shared_ptr<CardExport> job, int encoding);
    void progressed(qint64 done, qint64 total);
    void end(const QString& message);
    void setRunning(bool running);

    SearchDesk& m_desk;
    QLineEdit* m_file = nullptr;
    QComboBox* m_encoding = nullptr;
    QComboBox* m_separator = nullptr;
    QCheckBox* m_pictures = nullptr;
    QCheckBox* m_protect = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_cancel = nullptr;
    std::shared_ptr<TransferRun> m_run;
};
