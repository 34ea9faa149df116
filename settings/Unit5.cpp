#include "settings/Unit5.h"

#include "app/AppError.h"
#include "app/AppState.h"
#include "app/Codec.h"
#include "app/Colors.h"
#include "app/ConnectGuarded.h"
#include "app/Controls.h"
#include "app/Convert.h"
#include "app/Dialogs.h"
#include "app/UiFont.h"
#include "app/WindowColor.h"
#include "app/WindowColor.h"
#include "print/SharedPrinter.h"
#include "settings/ColorBox.h"
#include "settings/GridDesk.h"
#include "settings/Settings.h"

#include <QAbstractItemView>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>

TTitle* Title = nullptr;

namespace {

// A caption becomes one line of config.txt: besides what Windows-1250 cannot hold, the line
// breaks and the Ctrl+Z that would split the line or end the file early are left out, silently.
constexpr QStringView CaptionRefused = u"\r\n\x1a";

QLabel* makeLabel(QWidget* parent, const QString& text, int x, int y, int w, int h)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(x, y, w, h);
    // Never clip the caption, whatever the desktop font's widths.
    if (label->sizeHint().width() > w)
        label->resize(label->sizeHint().width(), h);
    return label;
}

} // namespace

TTitle::TTitle(QWidget* parent, GridDesk& desk) : KForm(parent, QStringLiteral("Nastavení"), 328, 247), m_desk(desk)
{
    Title = this;
    buildControls();
    NameControls({{this, u"Title"},
                  {Label7, u"Label7"},
                  {Edit1, u"Edit1"},
                  {Label1, u"Label1"},
                  {Edit2, u"Edit2"},
                  {Label4, u"Label4"},
                  {RadioButton1, u"RadioButton1"},
                  {RadioButton2, u"RadioButton2"},
                  {Label3, u"Label3"},
                  {ColorBox1, u"ColorBox1"}});
    connectHandlers();
    RunFormCreate();
}

void TTitle::buildControls()
{
    setFont(UiFont(13));
    // The designed colour, kept when the settings' colour cannot be read.
    SetWindowColor(this, MoneyGreen);

    Label7 = makeLabel(this, QStringLiteral("Nadpis 1:"), 8, 12, 57, 16);
    Edit1 = new QLineEdit(QStringLiteral("Věc"), this);
    Edit1->setGeometry(160, 8, 161, 24);
    Label1 = makeLabel(this, QStringLiteral("Nadpis 2:"), 8, 41, 57, 16);
    Edit2 = new QLineEdit(QStringLiteral("Hodnota"), this);
    Edit2->setGeometry(160, 40, 161, 24);

    Label4 = makeLabel(this, QStringLiteral("Automaticky ukládat:"), 8, 78, 123, 16);
    RadioButton1 = new QRadioButton(QStringLiteral("Ano"), this);
    RadioButton1->setGeometry(176, 80, 65, 17);
    RadioButton2 = new QRadioButton(QStringLiteral("Ne"), this);
    RadioButton2->setGeometry(264, 80, 49, 17);
    RadioButton2->setChecked(true);
    setRadioTabStop();

    SpeedButton1 = MakeToolButton(this, QStringLiteral("SpeedButton1"), QStringLiteral("Nastavení tiskárny"),
                                  std::nullopt, QRect(96, 112, 137, 30), 13);

    Label3 = makeLabel(this, QStringLiteral("Barva pozadí:"), 8, 163, 83, 16);
    ColorBox1 = new ColorBox(this);
    ColorBox1->setGeometry(160, 160, 161, 22);
    ColorBox1->SelectValue(MoneyGreen);
    // Screen readers on Linux name a combo box by the label that points at it.
    Label3->setBuddy(ColorBox1);

    SpeedButton3 = MakeToolButton(this, QStringLiteral("SpeedButton3"), QStringLiteral("Zrušit"),
                                  QStyle::SP_DialogCancelButton, QRect(160, 208, 81, 30), 13);
    SpeedButton4 = MakeToolButton(this, QStringLiteral("SpeedButton4"), QStringLiteral("Použít"),
                                  QStyle::SP_DialogApplyButton, QRect(248, 208, 73, 30), 13);

    // What a screen reader says: the label's text for each labelled control.
    Edit1->setAccessibleName(QStringLiteral("Nadpis 1"));
    Edit2->setAccessibleName(QStringLiteral("Nadpis 2"));
    RadioButton1->setAccessibleDescription(QStringLiteral("Automaticky ukládat"));
    RadioButton2->setAccessibleDescription(QStringLiteral("Automaticky ukládat"));
    ColorBox1->setAccessibleName(QStringLiteral("Barva pozadí"));
    ColorBox1->view()->setAccessibleName(QStringLiteral("Barva pozadí"));

    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, RadioButton1);
    setTabOrder(RadioButton1, RadioButton2);
    setTabOrder(RadioButton2, ColorBox1);

    // Every control that can hold the focus is watched, so the window tells its own keys from
    // those its controls pass up to it.
    for (QWidget* w : {static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Edit2), static_cast<QWidget*>(RadioButton1),
                       static_cast<QWidget*>(RadioButton2), static_cast<QWidget*>(ColorBox1)})
        w->installEventFilter(this);
}

void TTitle::connectHandlers()
{
    connectGuarded(SpeedButton1, &QToolButton::clicked, this, &TTitle::SpeedButton1Click);
    connectGuarded(SpeedButton3, &QToolButton::clicked, this, &TTitle::SpeedButton3Click);
    connectGuarded(SpeedButton4, &QToolButton::clicked, this, &TTitle::SpeedButton4Click);
    for (QLineEdit* edit : {Edit1, Edit2})
        connect(edit, &QLineEdit::textEdited, this, [this, edit](const QString& text) { captionEdited(edit, text); });
    connect(RadioButton1, &QRadioButton::toggled, this, &TTitle::setRadioTabStop);
    // Only the user's own choice runs the handler; selecting by value in FormShow raises no activated.
    connectGuarded(ColorBox1, &QComboBox::activated, this, &TTitle::ColorBox1Change);
}

void TTitle::FormCreate()
{
    SetWindowColorFromSettings(this);
}

void TTitle::FormShow()
{
    const AppState& app = App();
    ColorBox1->SelectValue(StrToInt(app.ColorText));
    Edit1->setText(app.Caption1);
    Edit2->setText(app.Caption2);
    (app.AutoSave ? RadioButton1 : RadioButton2)->setChecked(true);
    m_shown = {Edit1->text(), Edit2->text(), StrToInt(app.ColorText), app.AutoSave};
    m_dropped.Reset();
}

// Every way text enters a caption box (typing, paste, drop, input method, undo) ends in an edit.
void TTitle::captionEdited(QLineEdit* edit, const QString& text)
{
    const StorableText kept = KeepStorable(text, edit->cursorPosition(), CaptionRefused);
    if (kept.text.size() != text.size()) {
        edit->setText(kept.text);
        edit->setCursorPosition(int(kept.cursor));
    }
    m_dropped.Tell(kept.dropped);
}

// The radio pair is one Tab stop, the ticked button, as on Windows; the arrow keys move within it.
void TTitle::setRadioTabStop()
{
    for (QRadioButton* button : {RadioButton1, RadioButton2})
        button->setFocusPolicy(button->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

void TTitle::ColorBox1Change()
{
    if (const auto value = ColorBox1->SelectedValue()) {
        App().ColorText = QString::number(*value);
        m_colorPicked = true;
    }
}

void TTitle::ApplySettings()
{
    AppState& app = App();
    // With no entry selected (a hand-edited colour outside the list) the windows keep the colour
    // they have, and the file keeps the value ColorText holds, so it is written whole.
    const std::optional<int> selected = ColorBox1->SelectedValue();
    const WindowSettings now{Edit1->text(), Edit2->text(), selected ? *selected : StrToInt(app.ColorText),
                             RadioButton1->isChecked()};
    // Another copy of the program may have written config.txt since this window opened.
    WindowSettings shown = m_shown;
    // A pick survives a cancel and shows preselected the next time: it still counts as a change.
    if (m_colorPicked)
        shown.color = ~now.color;
    const WindowSettings apply = SettingsToApply(shown, now);

    app.Caption1 = apply.caption1;
    app.Caption2 = apply.caption2;

    m_desk.SetGridTitles({apply.caption1, apply.caption2});

    if (const std::optional<QStringList> lines = RefreshViaScratch(m_desk.OpenCardRows()))
        m_desk.SetGridRows(*lines);

    if (apply.color != now.color)
        app.ColorText = QString::number(apply.color);
    if (selected || apply.color != now.color)
        RecolourWindows(apply.color);

    WriteSettings(apply.caption1, apply.caption2, apply.color, app.ScratchPath, apply.autoSave);
    m_colorPicked = false;

    accept();
}

void TTitle::SpeedButton1Click()
{
    dialogs().printSetup(this, SharedPrinter());
}

void TTitle::SpeedButton3Click()
{
    reject();
}

void TTitle::SpeedButton4Click()
{
    ApplySettings();
}

void TTitle::FormKeyPress(QChar key)
{
    if (key == EnterKey)
        ApplySettings();
    else if (key == EscKey)
        reject();
}

bool TTitle::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return KForm::eventFilter(watched, event);
    const QChar key = KeyPressChar(static_cast<QKeyEvent*>(event));
    if (key != EnterKey && key != EscKey)
        return false;
    if (watched == Edit1 || watched == Edit2)
        guarded([this, key] { FormKeyPress(key); });
    // The control then gets the character as usual, but it goes no further: the window's own
    // Enter and Esc are for when the window itself holds the focus.
    watched->event(event);
    event->accept();
    return true;
}

void TTitle::setVisible(bool visible)
{
    // Centred over the main window at every showing, not only the first.
    if (visible && !isVisible())
        setAttribute(Qt::WA_Moved, false);
    KForm::setVisible(visible);
}
