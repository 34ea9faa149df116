#pragma once

#include "cards/CardImport.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class CardDesk;
class TransferRun;

// The window "Import karet": a CSV file's records become cards. The file is read, checked and
// written on worker threads; the window shows a preview of its first records with a role for
// each column, the problems found before anything is written, the progress and the report.
class ImportWindow final : public QDialog {
    Q_OBJECT
public:
    ImportWindow(QWidget* parent, CardDesk& desk);
    ~ImportWindow() override;

    void ShowModeless();
    // Takes the file: its encoding and separator are detected, then its preview is read.
    void SetFile(const QString& path);
    bool running() const { return m_run != nullptr; }

signals:
    // The preview shows the file as now chosen (for tests).
    void previewShown();
    // The import ended; the text is the report.
    void finished(const QString& report);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void chooseFile();
    void readPreview();
    void showPreview(const CsvPreview& preview);
    ImportPlan currentPlan() const;
    void start();
    void checked(const ImportPlan& plan, const ImportCheck& check);
    void runImport(const ImportPlan& plan, qint64 total);
    void imported(const ImportReport& report);
    void progressed(qint64 done, qint64 total);
    void setRunning(bool running, const QString& status = QString());
    void cancelOrClose();
    void showReport(const QString& text);

    CardDesk& m_desk;
    QLineEdit* m_file = nullptr;
    QComboBox* m_encoding = nullptr;
    QComboBox* m_separator = nullptr;
    QCheckBox* m_headings = nullptr;
    QTableWidget* m_preview = nullptr;
    QComboBox* m_existing = nullptr;
    QPlainTextEdit* m_problems = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_cancel = nullptr;
    QDialog* m_report = nullptr;
    QPlainTextEdit* m_reportText = nullptr;

    QStringList m_headingsShown; // of the preview's columns
    QString m_progressFormat;    // "Importuji záznam %1 z %2" or the check's words
    quint64 m_generation = 0;    // of the latest preview asked for
    std::shared_ptr<TransferRun> m_run;
};
