#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

// The names of a folder's card files in the list's order, kept in one block of text: a folder of many
// thousand cards costs a few allocations, not one per name.
class CardNames final {
public:
    CardNames() = default;
    // The names in the order given.
    explicit CardNames(const QStringList& names);

    qsizetype size() const { return qsizetype(m_order.size()); }
    QStringView at(qsizetype i) const;
    QStringList toStringList() const;

    void append(QStringView name);
    // Takes the name at the place out of the order; the others keep theirs.
    void removeAt(qsizetype i);
    // The first place holding exactly the name, or -1.
    qsizetype indexOf(QStringView name) const;
    // The same names in the same order.
    bool sameAs(const CardNames& other) const;
    // Puts the names in the list's order: Czech alphabetical order whatever the user's locale ("č"
    // after "c", "ch" after "h"), letter case aside; names that differ only in case keep one order.
    void sort();

private:
    QString m_text;                  // every name, one after another, in reading order
    std::vector<quint32> m_start{0}; // where each name begins in m_text, and where the last one ends
    std::vector<quint32> m_order;    // the names' places in reading order, in list order
};

// The card files in a folder: every regular file whose name ends in ".krt" in any letter case (a
// name starting with "." included), never a folder; in the list's order.
CardNames ReadCardNames(const QString& folder);

// A reading of the card folder: the names, or the system's reason why the folder, which is there,
// could not be listed (a missing folder gives no names and no failure).
struct CardFolderRead {
    CardNames names;
    QString failure;
};
CardFolderRead ReadCardFolder(const QString& folder);

// The names in the list's order (see CardNames::sort).
QStringList SortCardNames(const QStringList& names);

// True when the folder holds a card file of that name, in any letter case: two cards whose names
// differ only in case would be one file where letter case does not count.
bool CardFileExists(const QString& folder, const QString& fileName);

// Where RemoveCardFile put the card.
enum class CardRemoval { IntoHistory, IntoTrash, Deleted };
// Moves a card file into its history (HISTORY/ beside the card folder), marked deleted, so that the
// program can put it back. Where the history cannot be written, into the desktop's trash, or
// deleted where there is no trash. Whether the file is gone is for the caller to check.
CardRemoval RemoveCardFile(const QString& path);
