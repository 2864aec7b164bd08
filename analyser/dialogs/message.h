// The analyser's message box, and the hook through which a window shows it, so that tests can
// take the message instead of a modal box that would wait for a click.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace pinlark {

// The title every message box of the analyser bears.
QString programTitle();

// Shows `text` in a modal message box titled programTitle(), with an OK button and no icon, and
// returns when the user has closed it.
void showProgramMessage(QWidget* parent, const QString& text);

// Called with the window that reports and the text; must return only once the user has seen it.
using MessageReporter = std::function<void(QWidget* parent, const QString& text)>;

}  // namespace pinlark
