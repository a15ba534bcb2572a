/*
 * Keeps the keys in a flat list, where a key's place in the tree is nothing but its backslash
 * path. Load replaces the list from the file and Save writes it back; changes in between stay in
 * memory. Lookups go through FindKey, a linear search that ignores case, and its pointers hold
 * only until a key is added or removed.
 */
#include "ui/RegistrationStore.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

namespace {
// The casts matter: tolower is undefined for negative values, which a plain char may have.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// True when key is below parent (parent\...).
bool IsBelow(const std::string& key, const std::string& parent) {
    // The backslash check keeps a mere common prefix out: A\BC is not below A\B, but A\B\C is.
    return key.size() > parent.size() + 1 && key[parent.size()] == '\\' &&
           SameName(key.substr(0, parent.size()), parent);
}

std::string TrimLineEnd(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return line;
}
} // namespace

bool CRegistrationStore::Load() {
    m_Keys.clear();
    std::error_code error;
    // A missing file gives true with no keys; a failed check gives false.
    if (!std::filesystem::exists(m_File, error))
        return !error;
    std::ifstream in(m_File);
    if (!in)
        return false;
    std::string line;
    Key* current = nullptr;
    while (std::getline(in, line)) {
        line = TrimLineEnd(line);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            CreateKey(line.substr(1, line.size() - 2));
            // Fetched anew for each section, since adding a key may move the list. A section that
            // appears twice continues the first one.
            current = FindKey(line.substr(1, line.size() - 2));
            continue;
        }
        const std::size_t equals = line.find('=');
        // Splits at the first '=', so a=b=c gives the name a and the value b=c. Lines before the
        // first section, or without a name, are dropped.
        if (current != nullptr && equals != std::string::npos && equals > 0)
            current->m_Values.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    // Reaching the end of the file sets the fail bit as well, so only a real read error counts.
    return !in.bad();
}

bool CRegistrationStore::Save() const {
    std::error_code error;
    if (m_File.has_parent_path())
        std::filesystem::create_directories(m_File.parent_path(), error);
    std::ofstream out(m_File, std::ios::trunc);
    if (!out)
        return false;
    bool first = true;
    for (const Key& key : m_Keys) {
        out << (first ? "" : "\n") << '[' << key.m_Name << "]\n";
        for (const auto& [name, value] : key.m_Values)
            out << name << '=' << value << '\n';
        first = false;
    }
    // Written out now, so that a failure shows in the result.
    out.flush();
    return static_cast<bool>(out);
}

CRegistrationStore::Key* CRegistrationStore::FindKey(const std::string& key) {
    auto it =
        std::find_if(m_Keys.begin(), m_Keys.end(), [&](const Key& k) { return SameName(k.m_Name, key); });
    return it == m_Keys.end() ? nullptr : &*it;
}

const CRegistrationStore::Key* CRegistrationStore::FindKey(const std::string& key) const {
    return const_cast<CRegistrationStore*>(this)->FindKey(key);
}

void CRegistrationStore::CreateKey(const std::string& key) {
    if (FindKey(key) == nullptr)
        m_Keys.push_back(Key{key, {}});
}

void CRegistrationStore::SetValue(const std::string& key, const std::string& name, const std::string& value) {
    CreateKey(key);
    // Never null here, as CreateKey has just made sure of the key.
    Key* k = FindKey(key);
    auto it = std::find_if(k->m_Values.begin(), k->m_Values.end(),
                           [&](const auto& v) { return SameName(v.first, name); });
    // An existing value keeps its place and the spelling of its name.
    if (it != k->m_Values.end())
        it->second = value;
    else
        k->m_Values.emplace_back(name, value);
}

bool CRegistrationStore::DeleteKey(const std::string& key) {
    const auto before = m_Keys.size();
    std::erase_if(m_Keys, [&](const Key& k) { return SameName(k.m_Name, key) || IsBelow(k.m_Name, key); });
    return m_Keys.size() != before;
}

bool CRegistrationStore::HasKey(const std::string& key) const {
    return FindKey(key) != nullptr;
}

std::optional<std::string> CRegistrationStore::GetValue(const std::string& key,
                                                        const std::string& name) const {
    const Key* k = FindKey(key);
    if (k == nullptr)
        return std::nullopt;
    // If the file held a name twice, the first one counts, as in SetValue.
    for (const auto& [n, v] : k->m_Values)
        if (SameName(n, name))
            return v;
    return std::nullopt;
}
