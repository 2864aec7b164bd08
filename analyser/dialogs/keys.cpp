/*
 * Classifies key events by text, key code, modifiers and time stamp; the two free functions keep
 * no state, while KeyRepeats remembers the last release until the next press.
 */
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

void KeyRepeats::released(const QKeyEvent& event) {
    key_ = event.key();
    time_ = event.timestamp();
}

bool KeyRepeats::repeats(const QKeyEvent& event) {
    const bool pairedWithRelease =
        event.timestamp() != 0 && event.key() == key_ && event.timestamp() == time_;
    // Any press uses up the remembered release, matching or not, so one release can mark at most
    // one press as a repeat.
    key_ = 0;
    time_ = 0;
    return event.isAutoRepeat() || pairedWithRelease;
}

}  // namespace pinlark
