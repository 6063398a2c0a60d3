#pragma once
// The window's settings store on Qt: the user's settings file that
// QSettings keeps for the organisation and application names.

#include <QSettings>

#include <memory>

#include "window/settings_store.hpp"

class QtSettingsStore : public window::SettingsStore {
public:
    QtSettingsStore();

    bool Exists(const std::string& section, const std::string& name) const override;
    bool IsString(const std::string& section, const std::string& name) const override;
    std::optional<std::wstring> GetString(const std::string& section, const std::string& name) const override;
    std::optional<long long> GetInteger(const std::string& section, const std::string& name) const override;
    bool SetString(const std::string& section, const std::string& name, const std::wstring& value) override;
    bool SetInteger(const std::string& section, const std::string& name, long long value) override;
    // A settings file that is not one at all (its values were read as
    // missing) is replaced whole: QSettings would otherwise report the
    // reading's complaint as the outcome of the writing.
    bool Flush() override;

    // Where the settings live, for messages.
    std::wstring Where() const { return settings_->fileName().toStdWString(); }

private:
    std::unique_ptr<QSettings> settings_;
};
