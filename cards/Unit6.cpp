#include "cards/Unit6.h"

#include "app/Dialogs.h"
#include "app/WindowColor.h"
#include "cards/CardDesk.h"
#include "cards/CardName.h"

#include <QLineEdit>
#include <QLocale>

Thledat* hledat = nullptr;

Thledat::Thledat(QWidget* parent, CardDesk& desk)
    : NameDialog(parent, desk,
                 {QStringLiteral("Najít soubor"), 255, 76, QStringLiteral("Hledat:"), 54, QRect(80, 36, 81, 30),
                  QStringLiteral("Hledat"), QStyle::SP_FileDialogContentsView, QRect(176, 36, 73, 30)})
{
    hledat = this;
    setObjectName(QStringLiteral("hledat"));
    RunFormCreate();
}

void Thledat::FormCreate()
{
    SetWindowColorFromSettings(this);
}

void Thledat::FindCard()
{
    QString t = Edit1->text();
    // The extension counts only when its "." lies in the file-name part.
    const QString name = FileNamePart(t);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot >= 0 ? name.mid(dot) : QString();
    if (QLocale().toUpper(extension) != QStringLiteral(".KRT")) {
        t += QStringLiteral(".krt");
        Edit1->setText(t);
    }

    // Selecting from here opens nothing: the list opens a card only on a double-click.
    if (!m_desk.SelectCard(t, Qt::CaseInsensitive))
        dialogs().message(QStringLiteral("Soubor nenalezen - ") + t);
    hide();
}
