/*
 * Maps pairs of section and name onto the keys of one QSettings object and converts between its
 * values and standard types. The typed reads look at the stored type first and give nothing on a
 * mismatch. Writes change the object; Flush brings them to the file and reports whether that
 * worked.
 */
#include "app/settings_store_qt.hpp"

#include <QFile>
#include <QHash>

namespace {

QString Key(const std::string& section, const std::string& name)
{
    const QString key = QString::fromStdString(name);
    // Section "Main" with name "Left" gives "Main/Left"; an empty section gives just "Left", at
    // the top level.
    return section.empty() ? key : QString::fromStdString(section) + QLatin1Char('/') + key;
}

} // namespace

QtSettingsStore::QtSettingsStore() : settings_(std::make_unique<QSettings>()) {}

bool QtSettingsStore::Exists(const std::string& section, const std::string& name) const
{
    return settings_->contains(Key(section, name));
}

bool QtSettingsStore::IsString(const std::string& section, const std::string& name) const
{
    const QVariant value = settings_->value(Key(section, name));
    return value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray;
}

std::optional<std::wstring> QtSettingsStore::GetString(const std::string& section, const std::string& name) const
{
    if (!IsString(section, name)) return std::nullopt;
    return settings_->value(Key(section, name)).toString().toStdWString();
}

std::optional<long long> QtSettingsStore::GetInteger(const std::string& section, const std::string& name) const
{
    const QVariant value = settings_->value(Key(section, name));
    // Digits held as text are not converted: "42" gives nothing here, but GetString returns it.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        bool ok = false;
        const long long number = value.toLongLong(&ok);
        if (ok) return number;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

bool QtSettingsStore::SetString(const std::string& section, const std::string& name, const std::wstring& value)
{
    settings_->setValue(Key(section, name), QString::fromStdWString(value));
    // True says only that the value was handed over; a failed write shows up in Flush.
    return true;
}

bool QtSettingsStore::SetInteger(const std::string& section, const std::string& name, long long value)
{
    settings_->setValue(Key(section, name), value);
    return true;
}

bool QtSettingsStore::Flush()
{
    settings_->sync();
    if (settings_->status() == QSettings::FormatError) {
        QHash<QString, QVariant> values;
        // The values, unsaved changes included, are copied out before the object goes.
        for (const QString& key : settings_->allKeys()) values.insert(key, settings_->value(key));
        const QString path = settings_->fileName();
        // The object is destroyed before the file is removed, as its destructor may still write;
        // the new one starts without the old error status.
        settings_.reset();
        QFile::remove(path);
        settings_ = std::make_unique<QSettings>();
        for (auto it = values.cbegin(); it != values.cend(); ++it) settings_->setValue(it.key(), it.value());
        settings_->sync();
    }
    return settings_->status() == QSettings::NoError;
}
