/*
 * Writes a store's INI file, and reads or writes the recording settings of a file at a path
 * through a store made for that one call.
 */
#include "IniSettingsStore.h"

bool IniSettingsStore::commit(std::string& error)
{
    try {
        // Any standard exception from the INI layer becomes false, with its message left in error.
        m_ini.UpdateFile();
        return true;
    } catch (const std::exception& e) {
        // The INI layer's message names the file and the cause.
        error = e.what();
        return false;
    }
}

recording::RecordingSettings ReadRecordingSettingsFile(const std::string& path)
{
    const IniSettingsStore store(path);
    return recording::readRecordingSettings(store);
}

bool WriteRecordingSettingsFile(const std::string& path, const recording::RecordingSettings& settings,
                                std::string& error)
{
    IniSettingsStore store(path);
    return recording::writeRecordingSettings(store, settings, error);
}
