/*
 * Tracks the open card's unsaved state in two ways. Edit calls raise a modified flag through
 * setModified, which also copies path, name and flag into App(). Apart from that, markClean keeps
 * copies of the rows and notes, and holdsEdits compares the current content with them.
 */
#include "cards/CardDocument.h"

#include "app/AppState.h"
#include "cards/CardName.h"

CardDocument::CardDocument(QObject* parent) : QObject(parent)
{
    publish();
}

CardDocument::~CardDocument() = default;

void CardDocument::setPath(const QString& path)
{
    m_path = path;
    publish();
}

void CardDocument::setName(const QString& name)
{
    m_name = name;
    publish();
}

void CardDocument::showName(const QString& name)
{
    setName(name);
    emit nameShown(name);
}

QString CardDocument::notesCrlf() const
{
    // Built on the first request after an edit and then reused: "a\nb" gives "a\r\nb".
    if (!m_crlfValid) {
        m_crlf = m_notes;
        m_crlf.replace(u'\n', QStringLiteral("\r\n"));
        m_crlfValid = true;
    }
    return m_crlf;
}

QString CardDocument::picturePath() const
{
    return WorkingPicturePath(m_name);
}

void CardDocument::contentEdited()
{
    m_crlfValid = false;
    // The CR LF copy is made again when asked for; holding the old one would only keep memory.
    m_crlf.clear();
    setModified(true);
    emit touched(false);
}

void CardDocument::viewMoved()
{
    m_viewMoved = true;
    setModified(true);
    emit touched(false);
}

void CardDocument::touch()
{
    setModified(true);
    emit touched(false);
}

void CardDocument::pictureReplaced()
{
    ++m_pictureVersion;
    m_pictureChanged = true;
    setModified(true);
    emit touched(true);
}

// Unlike the other edit calls, this emits no touched signal.
void CardDocument::recovered()
{
    m_recovered = true;
    setModified(true);
}

void CardDocument::markClean()
{
    m_cleanRows = m_rows;
    m_cleanNotes = m_notes;
    m_pictureChanged = false;
    m_recovered = false;
    m_viewMoved = false;
    setModified(false);
}

void CardDocument::markWritten()
{
    const bool modified = m_modified;
    const bool viewMoved = m_viewMoved;
    markClean();
    // markClean has just cleared both flags, so they are put back from the copies taken before it.
    m_viewMoved = viewMoved;
    setModified(modified);
}

void CardDocument::markOpened()
{
    ++m_pictureVersion;
    markClean();
}

// The clean copies stay as they were, so holdsEdits can still return true afterwards.
void CardDocument::clearModified()
{
    m_viewMoved = false;
    setModified(false);
}

// Typing a letter and deleting it again leaves no edit; a moved view never counts.
bool CardDocument::holdsEdits() const
{
    return m_recovered || m_pictureChanged || m_rows != m_cleanRows || m_notes != m_cleanNotes;
}

void CardDocument::setStamp(const CardStamp& stamp)
{
    m_stamp = stamp;
    emit stampChanged();
}

void CardDocument::setModified(bool modified)
{
    m_modified = modified;
    if (!modified)
        m_viewMoved = false;
    publish();
}

void CardDocument::publish()
{
    AppState& app = App();
    app.CardPath = m_path;
    app.CardName = m_name;
    app.Modified = m_modified;
}
