#include "main/Windows.h"

#include "app/OwnStacking.h"
#include "app/WindowColor.h"

#include "cards/Unit3.h"
#include "cards/Unit4.h"
#include "cards/Unit6.h"
#include "cards/Unit8.h"
#include "editor/NotesEdit.h"
#include "editor/Unit1.h"
#include "editor/Unit2.h"
#include "print/Unit7.h"
#include "settings/Unit5.h"

namespace {

void recolourAll(int color)
{
    if (Form1)
        Form1->SetColor(color);
    for (QWidget* w :
         {static_cast<QWidget*>(about), static_cast<QWidget*>(Add), static_cast<QWidget*>(Title),
          static_cast<QWidget*>(Vymazat), static_cast<QWidget*>(hledat), static_cast<QWidget*>(SearchForm)})
        if (w)
            SetWindowColor(w, color);
}

} // namespace

void CreateWindows()
{
    SetWindowRecolouring(recolourAll);
    auto* main = new TForm1();
    new TTitle(main, *main);
    new Tabout(main);
    new TAdd(main, *main);
    new TVymazat(main, *main);
    new Thledat(main, *main);
    // The preview is the notes' own view: a long line in the notes must not freeze it either.
    new TPrintForm(main,
                   {[](QWidget* parent) { return new NotesEdit(parent); },
                    [](QPlainTextEdit* view, const QString& text) { static_cast<NotesEdit*>(view)->setText(text); }});
    // Opening a found card brings the main window in front of the search window.
    KeepOwnStacking(new TSearchForm(main, main));
}

void DestroyWindows()
{
    SetWindowRecolouring({});
    delete Form1; // owns the others
    Form1 = nullptr;
    Title = nullptr;
    about = nullptr;
    Add = nullptr;
    Vymazat = nullptr;
    hledat = nullptr;
    PrintForm = nullptr;
    SearchForm = nullptr;
}
