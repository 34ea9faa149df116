#pragma once

#include "app/KForm.h"
#include "cards/SearchIndex.h"

class QLabel;
class QLineEdit;
class QTimer;
class QTreeView;
class SearchResultsModel;
class SearchDesk;
class SearchService;

// The window "Hledat v kartách": finds cards by any word they hold, shown modelessly.
class TSearchForm final : public KForm {
    Q_OBJECT
public:
    TSearchForm(QWidget* parent, SearchDesk* desk);
    ~TSearchForm() override;

    // The card list was read again: the index follows it.
    void CardsListed(const QStringList& fileNames);
    // The program wrote, created or deleted this card file.
    void CardWritten(const QString& fileName);

    // Opens the result in the row and goes to its match.
    void OpenResult(int row);
    // Runs the query in the box again, as after it was typed.
    void RunQueryAgain();

protected:
    void FormCreate() override;
    void FormShow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void queryEdited();
    void answered(quint64 generation, const SearchAnswer& answer);
    void described(quint64 generation, const QList<SearchHit>& hits);
    void describeWanted();
    void openHit(const SearchHit& hit);
    void progressed(qsizetype done, qsizetype total);
    void showStatus();

    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QTreeView* ListView1 = nullptr;
    QLabel* Label2 = nullptr;

    SearchDesk* m_desk;
    SearchService* m_service = nullptr;
    QTimer* m_rerun = nullptr;
    quint64 m_generation = 0;
    qsizetype m_describedFirst = 0;
    bool m_listed = false;
    SearchResultsModel* m_results = nullptr;
    QTimer* m_describe = nullptr;
    QString m_openWhenDescribed; // a result opened before its place was known
    QString m_askedQuery;        // the text of the newest search asked for
    QString m_shownQuery;        // the text whose answer the list shows
    quint64 m_shownGeneration = 0;
    QString m_resultText;
    QString m_progressText;
};

extern TSearchForm* SearchForm;
