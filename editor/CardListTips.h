#pragma once

class QAbstractItemView;

// A name that the list shows cut (it runs past the list's edge) shows whole as the tool tip of its
// row; a name shown whole has no tool tip.
void ShowCutNamesAsTips(QAbstractItemView* view);
