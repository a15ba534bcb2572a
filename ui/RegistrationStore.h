#pragma once
// The registration store: keys named by backslash paths (compared without regard to case),
// each with named text values, the default value under the name "@". It lives in an
// INI-format file, one section per key, so that the registration switches have somewhere to
// write on every system. Names may not contain '=' or line breaks; values may not contain
// line breaks.
//
// Threads: one thread at a time; no lock. The file is read by Load and written by Save only.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CRegistrationStore {
public:
    // Every operation: the one thread that owns the store, no lock.
    explicit CRegistrationStore(std::filesystem::path file) : m_File(std::move(file)) {}

    // Reads the file; a missing file is an empty store. False when it cannot be read.
    bool Load();
    // Writes the file, creating its folder. False when it cannot be written.
    bool Save() const;

    void CreateKey(const std::string& key);
    // Creates the key when needed.
    void SetValue(const std::string& key, const std::string& name, const std::string& value);
    // Removes the key with its values and every key below it. False when there was none.
    bool DeleteKey(const std::string& key);

    bool HasKey(const std::string& key) const;
    std::optional<std::string> GetValue(const std::string& key, const std::string& name) const;

    const std::filesystem::path& File() const { return m_File; }

private:
    struct Key {
        std::string m_Name;
        std::vector<std::pair<std::string, std::string>> m_Values;
    };
    Key* FindKey(const std::string& key);
    const Key* FindKey(const std::string& key) const;

    std::filesystem::path m_File;
    std::vector<Key> m_Keys; // in the order they were created
};
