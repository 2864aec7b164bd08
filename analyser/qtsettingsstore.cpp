#include "qtsettingsstore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "trust/read_file.h"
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
QByteArrayList rawValues(const QByteArray& bytes, const QByteArray& key) {
    QByteArrayList values;
    bool inSection = false;
    for (const QByteArray& raw : bytes.split('\n')) {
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

std::string errnoText() {
    return std::strerror(errno);
}

// The bytes of the settings file `path`, read once by the rules of trust/read_file.h: no link
// followed, no wait on a FIFO or a device, at most kMaxSettingsFileBytes of a regular file. Empty
// when there is no file; the refusal otherwise.
base::Result<QByteArray> readSettingsFile(const std::string& path) {
    base::Result<std::string> bytes = trust::ReadBoundedFile(
        path, static_cast<std::size_t>(kMaxSettingsFileBytes), "a settings file");
    if (!bytes.IsOk()) {
        if (errno == ENOENT) {
            return QByteArray();
        }
        return base::Status::Error(bytes.Message() + ", and start pinlark again");
    }
    return QByteArray::fromStdString(bytes.Value());
}

// A private folder in the system's own sticky /tmp, made with mkdtemp: no other user can rename
// it or put anything in it, so QSettings may read and write there by path. TMPDIR is not used: it
// may name a folder of the caller's. The folder goes, with what is in it, when the object goes.
class Stage {
public:
    static base::Result<std::unique_ptr<Stage>> make() {
        trust::Place tmp;
        tmp.folderPath = "/tmp";
        base::Result<trust::UniqueFd> folder = trust::OpenFolder(tmp.folderPath, false);
        if (!folder.IsOk()) {
            return folder.GetStatus();
        }
        tmp.folder = std::move(folder).Value();
        if (::fstat(tmp.folder.Get(), &tmp.folderStat) != 0) {
            return base::Status::Error("/tmp: " + errnoText());
        }
        if (std::string why = trust::CreateRefusal(tmp); !why.empty()) {
            return base::Status::Error(why);
        }
        std::string path = "/tmp/pinlark-settings.XXXXXX";
        if (::mkdtemp(path.data()) == nullptr) {
            return base::Status::Error("no private folder can be made in /tmp for the settings (" +
                                       errnoText() + ")");
        }
        return std::unique_ptr<Stage>(new Stage(std::move(path)));
    }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;
    ~Stage() { QDir(QString::fromStdString(path_)).removeRecursively(); }
    const std::string& path() const { return path_; }
    QString file() const {
        return QDir(QString::fromStdString(path_)).filePath(QStringLiteral("settings.ini"));
    }

private:
    explicit Stage(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

// What QSettings reads from the INI file `bytes`, through a copy in a private folder.
base::Result<QSettings::SettingsMap> parseSettings(const QByteArray& bytes) {
    base::Result<std::unique_ptr<Stage>> stage = Stage::make();
    if (!stage.IsOk()) {
        return stage.GetStatus();
    }
    {
        QFile copy(stage.Value()->file());
        if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() ||
            !copy.flush()) {
            return base::Status::Error("the settings cannot be copied into " +
                                       stage.Value()->path() + " to be read");
        }
    }
    const QSettings in(stage.Value()->file(), QSettings::IniFormat);
    QSettings::SettingsMap values;
    for (const QString& key : in.allKeys()) {
        values.insert(key, in.value(key));
    }
    return values;
}

}  // namespace

QtSettingsStore::QtSettingsStore() : path_(settingsFilePath()) {
    base::Result<QByteArray> bytes = readSettingsFile(path_.toStdString());
    if (!bytes.IsOk()) {
        refusal_ = bytes.Message();
        return;
    }
    if (bytes.Value().isEmpty()) {
        return;
    }
    base::Result<QSettings::SettingsMap> values = parseSettings(bytes.Value());
    if (!values.IsOk()) {
        refusal_ = values.Message();
        return;
    }
    bytes_ = std::move(bytes).Value();
    values_ = std::move(values).Value();
}

std::string QtSettingsStore::read(std::string_view key, std::string_view defaultText) {
    if (const auto it = written_.find(key); it != written_.end()) {
        return it->second;
    }
    const QVariant v = values_.value(mainKey(key));
    if (!v.isValid()) {
        return std::string(defaultText);
    }
    // An unquoted comma makes the INI reader split a hand-edited value into a list and drop the
    // blanks around the commas; the text as it stands in the file is what counts.
    if (v.typeId() == QMetaType::QStringList) {
        const QStringList parts = v.toStringList();
        const QByteArrayList raws =
            rawValues(bytes_, QByteArray(key.data(), static_cast<qsizetype>(key.size())));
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
    base::Result<std::unique_ptr<Stage>> stage = Stage::make();
    if (!stage.IsOk()) {
        return stage.GetStatus();
    }
    const QString staged = stage.Value()->file();
    QSettings::Status status = QSettings::NoError;
    {
        QSettings out(staged, QSettings::IniFormat);
        for (auto it = values_.cbegin(); it != values_.cend(); ++it) {
            out.setValue(it.key(), it.value());
        }
        for (const auto& [key, text] : written_) {
            out.setValue(mainKey(key), QString::fromStdString(text));
        }
        out.sync();
        status = out.status();
    }
    QFile file(staged);
    base::Result<QByteArray> bytes =
        base::Status::Error(status == QSettings::FormatError
                                ? "the existing file is not a readable settings file"
                                : "the file cannot be laid out in " + stage.Value()->path());
    if (status == QSettings::NoError && file.open(QIODevice::ReadOnly)) {
        bytes = file.readAll();
    }
    return bytes;
}

std::string QtSettingsStore::location() const {
    return path_.toStdString();
}

}  // namespace pinlark
