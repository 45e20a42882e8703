#pragma once
// The settings file as the recording model sees it: typed keys by section,
// read at once and written out in one step. The window adapts its INI
// layer to this, so the model needs no toolkit.
//
// Threads: one at a time; the model uses a store only on the caller's thread.
#include <string>

namespace recording {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    // A missing or unreadable key gives the fallback.
    virtual std::string readString(const std::string& section, const std::string& key,
                                   const std::string& fallback) const = 0;
    virtual int readInteger(const std::string& section, const std::string& key, int fallback) const = 0;
    virtual double readFloat(const std::string& section, const std::string& key, double fallback) const = 0;

    // Kept until commit().
    virtual void writeString(const std::string& section, const std::string& key, const std::string& value) = 0;
    virtual void writeInteger(const std::string& section, const std::string& key, int value) = 0;
    virtual void writeFloat(const std::string& section, const std::string& key, double value) = 0;

    // Writes what was set; false with a message naming the file and the
    // cause when it cannot.
    virtual bool commit(std::string& error) = 0;
};

} // namespace recording
