#pragma once
// F11 on a form shows the hint of the control that has the focus in the self-closing hint window: for an
// edit its grey placeholder text when it has one, else its tool tip.

#include <QString>

class QWidget;

namespace sv {

// The text F11 shows for Control; empty when it has none.
QString FocusHintText(const QWidget* Control);
// The same, for forms whose controls carry their help in their surroundings: for a radio button in a group
// box the group's caption; for a control with a label (the label's buddy) its hint, else the label's
// caption; otherwise its hint.
QString ControlHelpText(const QWidget* Control);
// Binds F11 on Form (and every control in it) to the hint window.
void InstallHintKey(QWidget* Form);

} // namespace sv
