#pragma once

#include "app/Dialogs.h"
#include "app/KForm.h"
#include "settings/Settings.h"

class ColorBox;
class GridDesk;
class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;

// The settings window: the grid's column titles, automatic saving, the windows' background
// colour and the printer set-up.
class TTitle final : public KForm {
    Q_OBJECT
public:
    TTitle(QWidget* parent, GridDesk& desk);

    // Loads the current values into the controls; runs each time the window is shown.
    void FormShow() override;
    // Puts the window's values into effect, writes config.txt and closes the window.
    // Throws the failure of its failing step; the window then stays open.
    void ApplySettings();

    // Handlers; each throws its failure to the caller.
    void ColorBox1Change();
    void SpeedButton1Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    // A character typed in a caption box, or in the window while it holds the focus.
    void FormKeyPress(QChar key) override;

protected:
    void FormCreate() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    void setVisible(bool visible) override;

private:
    // The window's controls are its own; tests find them by object name.
    QLabel* Label7 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLabel* Label4 = nullptr;
    QRadioButton* RadioButton1 = nullptr; // "Ano"
    QRadioButton* RadioButton2 = nullptr; // "Ne"
    QToolButton* SpeedButton1 = nullptr;  // "Nastavení tiskárny"
    QLabel* Label3 = nullptr;
    ColorBox* ColorBox1 = nullptr;
    QToolButton* SpeedButton3 = nullptr; // "Zrušit"
    QToolButton* SpeedButton4 = nullptr; // "Použít"

    void buildControls();
    void connectHandlers();
    void captionEdited(QLineEdit* edit, const QString& text);
    void setRadioTabStop();

    GridDesk& m_desk;
    // What the window showed when it opened: "Použít" writes only what differs from it.
    WindowSettings m_shown;
    bool m_colorPicked = false; // the user picked a colour that no "Použít" has written yet
    // The editing session of the caption boxes: it begins each time the window is shown.
    DroppedNotice m_dropped;
};

extern TTitle* Title;
