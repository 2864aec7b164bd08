#include "keys.h"

#include <QKeyEvent>

namespace pinlark {

namespace {

bool commandModifierHeld(const QKeyEvent& event) {
    return (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
}

}  // namespace

std::optional<int> typedCharacter(const QKeyEvent& event) {
    const QString text = event.text();
    if (text.size() != 1 || commandModifierHeld(event)) {
        return std::nullopt;
    }
    return text.at(0).unicode();
}

bool isTypedEscape(const QKeyEvent& event) {
    return event.key() == Qt::Key_Escape && !commandModifierHeld(event);
}

}  // namespace pinlark
