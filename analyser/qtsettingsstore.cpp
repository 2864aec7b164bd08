#include "qtsettingsstore.h"

#include <sys/stat.h>

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "trust/safe_file.h"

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
    for (const QByteArray& raw : file.read(kMaxSettingsFileBytes).split('\n')) {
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

// Where QSettings keeps pinlark's INI file, found without reading it: a format that reads
// nothing lives where the INI format does, under its own extension (so that QSettings, which
// shares what it read of a file among its objects, never takes the empty reading for the INI
// file's).
QString settingsFilePath() {
    static const QString kProbe = QStringLiteral("path-probe");
    static const QSettings::Format nothingRead = QSettings::registerFormat(
        kProbe, [](QIODevice&, QSettings::SettingsMap&) { return true; },
        [](QIODevice&, const QSettings::SettingsMap&) { return true; });
    const QString probe = QSettings(nothingRead, QSettings::UserScope, QStringLiteral("pinlark"),
                                    QStringLiteral("Pinlark v1.0"))
                              .fileName();
    return probe.chopped(kProbe.size()) + QStringLiteral("ini");
}

}  // namespace

QtSettingsStore::QtSettingsStore() : path_(settingsFilePath()) {
    const QFileInfo info(path_);
    if (info.isFile() && info.size() > kMaxSettingsFileBytes) {
        refusal_ = "the existing file is " + std::to_string(info.size()) +
                   " bytes, larger than the " + std::to_string(kMaxSettingsFileBytes >> 10) +
                   " KiB a settings file may hold; move it away and start pinlark again";
        return;
    }
    settings_.emplace(path_, QSettings::IniFormat);
}

std::string QtSettingsStore::read(std::string_view key, std::string_view defaultText) {
    if (const auto it = written_.find(key); it != written_.end()) {
        return it->second;
    }
    if (!settings_) {
        return std::string(defaultText);
    }
    const QVariant v = settings_->value(mainKey(key));
    if (!v.isValid()) {
        return std::string(defaultText);
    }
    // An unquoted comma makes the INI reader split a hand-edited value into a list and drop the
    // blanks around the commas; the text as it stands in the file is what counts.
    if (v.typeId() == QMetaType::QStringList) {
        const QStringList parts = v.toStringList();
        const QByteArrayList raws =
            rawValues(path_, QByteArray(key.data(), static_cast<qsizetype>(key.size())));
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
    written_[std::string(key)] = text;
}

base::Status QtSettingsStore::commit() {
    if (!refusal_.empty()) {
        return base::Status::Error(refusal_);
    }
    const std::string path = path_.toStdString();
    const std::string folder = QFileInfo(path_).absolutePath().toStdString();
    // Made where they are missing, by the same rules, before anything else is done.
    if (base::Result<trust::UniqueFd> made = trust::OpenFolder(folder, true); !made.IsOk()) {
        return made.GetStatus();
    }
    const base::Result<QByteArray> bytes = layOut();
    if (!bytes.IsOk()) {
        return bytes.GetStatus();
    }
    return trust::ReplaceFile(
        path, std::string_view(bytes.Value().constData(), bytes.Value().size()), 0644);
}

base::Result<QByteArray> QtSettingsStore::layOut() const {
    // A private folder in the system's own sticky /tmp, made with mkdtemp: no other user can
    // rename it or put anything in it, so QSettings may write there by path. TMPDIR is not used:
    // it may name a folder of the caller's.
    trust::Place tmp;
    tmp.folderPath = "/tmp";
    base::Result<trust::UniqueFd> folder = trust::OpenFolder(tmp.folderPath, false);
    if (!folder.IsOk()) {
        return folder.GetStatus();
    }
    tmp.folder = std::move(folder).Value();
    if (::fstat(tmp.folder.Get(), &tmp.folderStat) != 0) {
        return base::Status::Error("/tmp: " + std::string(std::strerror(errno)));
    }
    if (std::string why = trust::CreateRefusal(tmp); !why.empty()) {
        return base::Status::Error(why);
    }
    std::string stage = "/tmp/pinlark-settings.XXXXXX";
    if (::mkdtemp(stage.data()) == nullptr) {
        return base::Status::Error("no private folder can be made in /tmp to lay out the file (" +
                                   std::string(std::strerror(errno)) + ")");
    }
    QDir stageDir(QString::fromStdString(stage));
    const QString staged = stageDir.filePath(QStringLiteral("settings.ini"));
    QSettings::Status status = QSettings::NoError;
    {
        QSettings out(staged, QSettings::IniFormat);
        for (const QString& key : settings_->allKeys()) {
            out.setValue(key, settings_->value(key));
        }
        for (const auto& [key, text] : written_) {
            out.setValue(mainKey(key), QString::fromStdString(text));
        }
        out.sync();
        status = out.status();
    }
    QFile file(staged);
    base::Result<QByteArray> bytes = base::Status::Error(
        status == QSettings::FormatError ? "the existing file is not a readable settings file"
                                         : "the file cannot be laid out in " + stage);
    if (status == QSettings::NoError && file.open(QIODevice::ReadOnly)) {
        bytes = file.readAll();
    }
    file.close();
    stageDir.removeRecursively();
    return bytes;
}

std::string QtSettingsStore::location() const {
    return path_.toStdString();
}

}  // namespace pinlark
