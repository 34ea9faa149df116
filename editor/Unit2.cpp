/*
 * Builds a small fixed-layout window with a read-only text, a clickable web address and an Ok
 * button, and handles its closing. The constructor creates the controls, names them, connects the
 * clicks and only then runs the form's creation step, which sets the background colour from the
 * settings. Ok, Enter and Esc hide the window, and key presses in the memo reach the same key
 * handler through the event filter.
 */
#include "editor/Unit2.h"

#include "app/AppError.h"
#include "app/AppState.h"
#include "app/ClickLabel.h"
#include "app/ConnectGuarded.h"
#include "app/Controls.h"
#include "app/UiFont.h"
#include "app/Version.h"
#include "app/WindowColor.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QStyle>
#include <QToolButton>
#include <QUrl>

Tabout* about = nullptr;

Tabout::Tabout(QWidget* parent) : KForm(parent, QStringLiteral("O Kartotéce"), 273, 236)
{
    about = this;
    setFont(UiFont(11));

    // The two spaces before the version are kept as they stand, on purpose.
    Label1 = new QLabel(QStringLiteral("Pernivak Kartotéka  v" KT_VERSION), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(UiFont(13, true));
    Label1->setGeometry(40, 8, 200, 16);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(8, 32, 257, 145);
    Memo1->setReadOnly(true);
    // The text below carries its own line breaks. With wrapping and both scroll bars off, a longer
    // line or extra lines would run out of view with nothing to show it.
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->document()->setDocumentMargin(2);
    Memo1->setPlainText(QStringLiteral("Pernivak Kartotéku napsal Pernivak\n"
                                       "software. Program je freeware,\n"
                                       "jeho používání je zdarma.\n"
                                       "\n"
                                       "Další programy a informace najdete na\n"
                                       "%1\n"
                                       "Chyby hlaste e-mailem na adresu\n"
                                       "kartoteka@pernivak.cz\n"
                                       "\n"
                                       "Děkujeme za používání Pernivak Kartotéky!")
                            .arg(QString::fromUtf16(WebAddress)));
    // Key presses go to the memo while it has the focus, so the filter is what lets Enter and Esc
    // work there.
    Memo1->installEventFilter(this);
    Memo1->setAccessibleName(QStringLiteral("O programu"));

    Label3 = new ClickLabel(QString::fromUtf16(WebAddress), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->MakeLink(11);
    Label3->setToolTip(QString::fromUtf16(WebAddress));
    Label3->move(88, 184);
    // Must come before the width test, which reads the fitted size. In a window 273 wide, a label
    // of 121 moves to x = (273 - 121) / 2 = 76.
    Label3->adjustSize();
    // Centred under the memo when the desktop font makes the address wider than designed.
    if (Label3->width() > 101)
        Label3->move((width() - Label3->width()) / 2, 184);

    SpeedButton1 = MakeToolButton(this, QStringLiteral("SpeedButton1"), QStringLiteral("Ok"), QStyle::SP_DialogOkButton,
                                  QRect(112, 208, 65, 25), 11);

    NameControls({{this, u"about"}, {Label1, u"Label1"}, {Memo1, u"Memo1"}, {Label3, u"Label3"}});

    connectGuarded(SpeedButton1, &QToolButton::clicked, this, &Tabout::SpeedButton1Click);
    connectGuarded(Label3, &ClickLabel::clicked, this, &Tabout::Label3Click);
    // Stays last, so that the creation step finds every control in place.
    RunFormCreate();
}

void Tabout::FormCreate()
{
    SetWindowColorFromSettings(this);
}

void Tabout::SpeedButton1Click()
{
    // Hiding keeps the object and its controls, so the window can be shown again.
    hide();
}

void Tabout::Label3Click()
{
    QDesktopServices::openUrl(QUrl(QString::fromUtf16(WebAddress)));
}

void Tabout::FormKeyPress(QChar key)
{
    if (key == EnterKey || key == EscKey)
        hide();
}

bool Tabout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Memo1 && event->type() == QEvent::KeyPress) {
        if (const QChar key = KeyPressChar(static_cast<QKeyEvent*>(event)); !key.isNull())
            FormKeyPress(key);
    }
    // The key is not consumed above: the base class decides whether the memo still gets it.
    return KForm::eventFilter(watched, event);
}
