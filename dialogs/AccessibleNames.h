#pragma once
// How screen readers name the suite's combo boxes. On Linux Qt gives a combo box its current text as its
// name, so that a reader says the value where it should say what the box is for: a box of units is heard as
// "minute(s)", one holding a path as the path, and a name given to the box is never read. Once installed, a
// combo box is read by the name the form gives it, else by the text of the label whose buddy it is, and its
// text is told as its value.

#include <QString>

class QWidget;

namespace sv {

// Installs the naming for every combo box made from then on; a second call changes nothing.
void InstallAccessibleNames();

// The name a screen reader gives Box (a combo box) once the naming is installed: the name the form gives it,
// else the text of its label, else the title of the group it sits in, else its hint.
QString ComboBoxName(const QWidget& Box);

// The name of a box that picks the unit of a number field named FieldName ("Every:" gives "Every, unit").
QString UnitBoxName(const QString& FieldName);

} // namespace sv
