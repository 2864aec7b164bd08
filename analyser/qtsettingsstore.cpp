#include "qtsettingsstore.h"

#include <QFileInfo>
#include <QStringList>

namespace pinlark {

namespace {

QString mainKey(std::string_view key) {
    return QStringLiteral("Main/") +
           QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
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
    // An unquoted comma makes the INI reader split a value into a list; the text is what counts.
    if (v.typeId() == QMetaType::QStringList) {
        return v.toStringList().join(QLatin1Char(',')).toStdString();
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
