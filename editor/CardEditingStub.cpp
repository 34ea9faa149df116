/*
 * Card commands of the form that do nothing, except for the exit.
 */
#include "editor/Unit1.h"
#include "app/EndProcess.h"
void TForm1::LeaveCard() {}
void TForm1::ListDblClick() {}
void TForm1::EmptyAndCloseEditor() {}
void TForm1::SpeedButton3Click() {}
void TForm1::SpeedButton8Click() {}
void TForm1::SpeedButton9Click() {}
void TForm1::LoadPicture(const QString&) {}
void TForm1::Image1Click() {}
// Ends the process without calling LeaveCard, so no save comes first.
void TForm1::SpeedButton5Click() { EndProcess(); }
