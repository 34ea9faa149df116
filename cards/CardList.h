#pragma once

#include <QString>
#include <QStringList>

// The names of the card files in a folder: every regular file whose name ends in ".krt" in any
// letter case (a name starting with "." included), never a folder; sorted without regard to case.
QStringList ListCardFiles(const QString& folder);
