#pragma once
// The recording model's settings through the toolkit's INI layer: the file
// read when the store is made, written whole by commit().
#include <string>

#include "IniFiles.h"
#include "Recording.h"

class IniSettingsStore : public recording::SettingsStore {
public:
    explicit IniSettingsStore(std::string path) : m_ini(std::move(path)) {}

    std::string readString(const std::string& section, const std::string& key,
                           const std::string& fallback) const override
    {
        return m_ini.ReadString(section, key, fallback);
    }
    int readInteger(const std::string& section, const std::string& key, int fallback) const override
    {
        return m_ini.ReadInteger(section, key, fallback);
    }
    double readFloat(const std::string& section, const std::string& key, double fallback) const override
    {
        return m_ini.ReadFloat(section, key, fallback);
    }
    void writeString(const std::string& section, const std::string& key, const std::string& value) override
    {
        m_ini.WriteString(section, key, value);
    }
    void writeInteger(const std::string& section, const std::string& key, int value) override
    {
        m_ini.WriteInteger(section, key, value);
    }
    void writeFloat(const std::string& section, const std::string& key, double value) override
    {
        m_ini.WriteFloat(section, key, value);
    }
    bool commit(std::string& error) override;

private:
    TIniFile m_ini;
};

// The recording section of the INI file at path.
recording::RecordingSettings ReadRecordingSettingsFile(const std::string& path);
// false with a message naming the file and the cause when it cannot write.
bool WriteRecordingSettingsFile(const std::string& path, const recording::RecordingSettings& settings,
                                std::string& error);
