#include "qtsettingsstore.h"

#include <QByteArrayList>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <optional>

namespace pinlark {

namespace {

const QByteArray kSection = QByteArrayLiteral("Main");

QString mainKey(std::string_view key) {
    return QString::fromUtf8(kSection) + QLatin1Char('/') +
           QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The values the key has in the file's section, each as it stands after "=", blanks around it
// taken off (they lay out the file), in the order of the file.
QByteArrayList rawValues(const QString& fileName, const QByteArray& key) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QByteArrayList values;
    bool inSection = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[') && line.endsWith(']')) {
            inSection = line.mid(1, line.size() - 2) == kSection;
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (inSection && eq > 0 && line.first(eq).trimmed() == key) {
            values << line.sliced(eq + 1).trimmed();
        }
    }
    return values;
}

// The text between the parts of an INI list value: each unquoted comma with the blanks around
// it, which the INI reader drops.
QStringList separators(const QByteArray& raw) {
    QStringList found;
    bool quoted = false;
    qsizetype partStart = 0;  // blanks before a comma count only after this
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw.at(i);
        if (c == '\\') {
            ++i;  // the escaped character is part of the text
            partStart = i + 1;
        } else if (c == '"') {
            quoted = !quoted;
            partStart = i + 1;
        } else if (c == ',' && !quoted) {
            qsizetype from = i;
            while (from > partStart && isBlank(raw.at(from - 1))) {
                --from;
            }
            qsizetype to = i + 1;
            while (to < raw.size() && isBlank(raw.at(to))) {
                ++to;
            }
            found << QString::fromUtf8(raw.sliced(from, to - from));
            i = to - 1;
            partStart = to;
        }
    }
    return found;
}

// The text of a value that the INI reader split at its commas into `parts`: the parts (each
// unquoted and unescaped by the reader) joined by the separators the file has between them.
std::optional<QString> rejoin(const QStringList& parts, const QByteArray& raw) {
    const QStringList between = separators(raw);
    if (between.size() + 1 != parts.size()) {
        return std::nullopt;
    }
    QString text = parts.first();
    for (qsizetype i = 0; i < between.size(); ++i) {
        text += between.at(i) + parts.at(i + 1);
    }
    return text;
}

}  // namespace

QtSettingsStore::QtSettingsStore()
    : settings_(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("pinlark"),
                QStringLiteral("Pinlark v1.0")) {}

std::string QtSettingsStore::read(std::string_view key, std::string_view defaultText) {
    const QVariant v = settings_.value(mainKey(key));
    if (!v.isValid()) {
        return std::string(defaultText);
    }
    // An unquoted comma makes the INI reader split a hand-edited value into a list and drop the
    // blanks around the commas; the text as it stands in the file is what counts.
    if (v.typeId() == QMetaType::QStringList) {
        const QStringList parts = v.toStringList();
        const QByteArrayList raws = rawValues(
            settings_.fileName(), QByteArray(key.data(), static_cast<qsizetype>(key.size())));
        // Of several lines for the key, the reader keeps the last.
        for (auto raw = raws.crbegin(); raw != raws.crend(); ++raw) {
            if (const std::optional<QString> text = rejoin(parts, *raw)) {
                return text->toStdString();
            }
        }
        return parts.join(QLatin1Char(',')).toStdString();
    }
    return v.toString().toStdString();
}

void QtSettingsStore::write(std::string_view key, const std::string& text) {
    settings_.setValue(mainKey(key), QString::fromStdString(text));
}

bool QtSettingsStore::commit(std::string* error) {
    settings_.sync();
    switch (settings_.status()) {
        case QSettings::NoError:
            return true;
        case QSettings::AccessError: {
            const QFileInfo dir(QFileInfo(settings_.fileName()).absolutePath());
            *error = dir.exists() ? "the file or its folder cannot be written"
                                  : "its folder does not exist and cannot be created";
            return false;
        }
        case QSettings::FormatError:
            *error = "the existing file is not a readable settings file";
            return false;
    }
    return false;
}

std::string QtSettingsStore::location() const {
    return settings_.fileName().toStdString();
}

}  // namespace pinlark
