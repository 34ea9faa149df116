/*
 * Lets the user pick a printer, preview the text and print it. The constructor builds the controls
 * and ends with RunFormCreate; FormCreate fills the printer list once, and FormShow resets the
 * preview and the boxes at a showing. Ticking a box and printing both take their text from
 * ComposedText, which reads the body and heading in App() at that moment, so the caller sets those
 * before showing the window. Enter and Esc reach the button handlers through FormKeyPress, whether
 * the window or a watched control has the focus.
 */
#include "print/Unit7.h"

#include "app/AppError.h"
#include "app/AppState.h"
#include "app/ConnectGuarded.h"
#include "app/Controls.h"
#include "app/Dialogs.h"
#include "app/UiFont.h"
#include "app/WindowColor.h"
#include "print/PrintJob.h"
#include "print/PrintText.h"
#include "print/SharedPrinter.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

TPrintForm* PrintForm = nullptr;

namespace {

QFrame* rule(QWidget* parent, QFrame::Shape shape, const QRect& geometry)
{
    auto* frame = new QFrame(parent);
    frame->setFrameShape(shape);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setGeometry(geometry);
    return frame;
}

bool isEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

TPrintForm::TPrintForm(QWidget* parent, Preview preview)
    : KForm(parent, QStringLiteral("Tisk"), 416, 254), m_preview(std::move(preview))
{
    PrintForm = this;
    setFont(UiFont(11, true));

    Label1 = new QLabel(QStringLiteral("Tisk:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    // Wider than designed so that a long card name in the title line is not cut at once.
    Label1->setGeometry(16, 8, 193, 16);
    m_topRule = rule(this, QFrame::HLine, QRect(8, 32, 201, 1));

    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setGeometry(8, 48, 201, 81);
    ListBox1->setFont(UiFont(13));
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setUniformItemSizes(true);

    CheckBox1 = new QCheckBox(QStringLiteral("Tisknout hlavičku"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setFont(UiFont(13));
    // Wider than designed when the desktop font needs it, so the caption is not cut off.
    CheckBox1->setGeometry(8, 152, std::max(129, CheckBox1->sizeHint().width()), 17);
    CheckBox2 = new QCheckBox(QStringLiteral("Tisknout Pernivak na konci"), this);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    CheckBox2->setGeometry(8, 176, 193, 17);
    CheckBox2->setFont(UiFont(13));

    SpeedButton2 = MakeToolButton(this, QStringLiteral("SpeedButton2"), QStringLiteral("Zrušit"),
                                  QStyle::SP_DialogCancelButton, QRect(8, 218, 73, 30), 11);
    SpeedButton1 = MakeToolButton(this, QStringLiteral("SpeedButton1"), QStringLiteral("Tisk"),
                                  QStyle::SP_DialogOkButton, QRect(136, 218, 73, 30), 11);

    m_sideRule = rule(this, QFrame::VLine, QRect(216, 8, 1, 241));

    // The view is used at once without a null test, so make must return a live widget.
    Memo1 = m_preview.make(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(224, 8, 185, 241);
    Memo1->setFont(UiFont(11));
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setReadOnly(true);
    Memo1->setFocusPolicy(Qt::StrongFocus);
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    // What a screen reader says for the controls without a caption of their own.
    ListBox1->setAccessibleName(QStringLiteral("Tiskárny"));
    Memo1->setAccessibleName(QStringLiteral("Náhled tisku"));

    // Watching these controls lets eventFilter take Enter and Esc before the control itself acts
    // on them.
    for (QWidget* control : {static_cast<QWidget*>(ListBox1), static_cast<QWidget*>(CheckBox1),
                             static_cast<QWidget*>(CheckBox2), static_cast<QWidget*>(Memo1)})
        control->installEventFilter(this);

    NameControls({{this, u"PrintForm"},
                  {Label1, u"Label1"},
                  {ListBox1, u"ListBox1"},
                  {CheckBox1, u"CheckBox1"},
                  {CheckBox2, u"CheckBox2"},
                  {Memo1, u"Memo1"}});

    // toggled also fires when setChecked changes a box in code, so unticking in FormShow
    // recomposes the preview as well.
    connectGuarded(CheckBox1, &QCheckBox::toggled, this, &TPrintForm::CheckBox1Click);
    connectGuarded(CheckBox2, &QCheckBox::toggled, this, &TPrintForm::CheckBox2Click);
    connectGuarded(SpeedButton1, &QToolButton::clicked, this, &TPrintForm::SpeedButton1Click);
    connectGuarded(SpeedButton2, &QToolButton::clicked, this, &TPrintForm::SpeedButton2Click);

    // Comes last because FormCreate fills ListBox1 and Memo1.
    RunFormCreate();
}

void TPrintForm::FormCreate()
{
    SetWindowColorFromSettings(this);
    const QStringList& printers = InstalledPrinters();
    // The list stays empty then, which is what FormShow tests before it shows its message.
    if (printers.isEmpty())
        return;
    showPreview(PreviewText(App().PrintBody));
    for (const QString& name : printers) {
        auto* item = new QListWidgetItem(name, ListBox1);
        item->setSizeHint(QSize(0, 16));
    }
    // At start-up the current printer is the default one. The first printer is never preselected;
    // no default printer at all leaves nothing selected too, without an error.
    const int index = DefaultPrinterIndex();
    if (index > 0)
        ListBox1->setCurrentRow(index);
}

void TPrintForm::FormShow()
{
    SetWindowColorFromSettings(this);
    if (ListBox1->count() == 0) {
        dialogs().message(QStringLiteral("Nenalezena žádná tiskárna."));
        return;
    }
    // Needed even though the boxes are cleared next: a box that is already clear raises no
    // toggled, so nothing else would replace the previous body's preview.
    showPreview(PreviewText(App().PrintBody));
    CheckBox1->setChecked(false);
    CheckBox2->setChecked(false);
}

QString TPrintForm::ComposedText() const
{
    return ComposePrintText(App().PrintHeading, App().PrintBody, CheckBox1->isChecked(), CheckBox2->isChecked());
}

void TPrintForm::Recompose()
{
    showPreview(PreviewText(ComposedText()));
}

void TPrintForm::CheckBox1Click()
{
    Recompose();
}

void TPrintForm::CheckBox2Click()
{
    Recompose();
}

// Rows were added in InstalledPrinters() order, so row 2 is position 2 there. With nothing
// selected, as when the default printer is at position 0, the default is looked up anew. Both
// calls throw while a job is being printed, and then SendToPrinter is not reached.
void TPrintForm::SpeedButton1Click()
{
    const QString text = ComposedText();
    const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
    if (selected.isEmpty())
        SelectDefaultPrinter();
    else
        SelectPrinter(ListBox1->row(selected.first()));
    SendToPrinter(text);
}

// Hiding keeps the window and its list, and FormShow leaves the selection alone, so the printer
// chosen last is still selected at the next showing.
void TPrintForm::SpeedButton2Click()
{
    hide();
}

void TPrintForm::SetTitle(const QString& text)
{
    Label1->setText(text);
}

// Keys do not come through connectGuarded, so each handler is wrapped here: SelectPrinter may
// throw AppError, and an exception must not leave a Qt event handler.
bool TPrintForm::FormKeyPress(int key)
{
    if (isEnter(key)) {
        guarded([this] { SpeedButton1Click(); });
        return true;
    }
    if (key == Qt::Key_Escape) {
        guarded([this] { SpeedButton2Click(); });
        return true;
    }
    return false;
}

void TPrintForm::keyPressEvent(QKeyEvent* event)
{
    if (FormKeyPress(event->key()))
        return;
    KForm::keyPressEvent(event);
}

// Returning true stops the event at the filter, so the control never gets the key and the window
// does not act on it a second time.
bool TPrintForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && FormKeyPress(static_cast<QKeyEvent*>(event)->key()))
        return true;
    return KForm::eventFilter(watched, event);
}

void TPrintForm::showPreview(const QString& text)
{
    m_preview.setText(Memo1, text);
}
