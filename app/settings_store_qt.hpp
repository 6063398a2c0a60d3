#pragma once
// The window's settings store on Qt: the user's settings file that
// QSettings keeps for the organisation and application names.

#include <QSettings>

#include <memory>

#include "window/settings_store.hpp"

class QtSettingsStore : public window::SettingsStore {
public:
    enum class Use { Reading, Writing };
    // For writing, a settings file that is not one at all (it read as
    // empty) is taken away first: QSettings would otherwise go on reporting
    // its reading's complaint as the outcome of the writing.
    explicit QtSettingsStore(Use use);

    bool Exists(const std::string& section, const std::string& name) const override;
    bool IsString(const std::string& section, const std::string& name) const override;
    std::optional<std::wstring> GetString(const std::string& section, const std::string& name) const override;
    std::optional<long long> GetInteger(const std::string& section, const std::string& name) const override;
    bool SetString(const std::string& section, const std::string& name, const std::wstring& value) override;
    bool SetInteger(const std::string& section, const std::string& name, long long value) override;
    bool Flush() override;

    // Where the settings live, for messages.
    std::wstring Where() const { return settings_->fileName().toStdWString(); }

private:
    std::unique_ptr<QSettings> settings_;
};
