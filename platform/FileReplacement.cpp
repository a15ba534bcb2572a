// The steps both platforms share; FileReplacementPosix.cpp and win/FileReplacementWin.cpp hold
// the system calls.
#include "platform/FileReplacement.h"

// Construction resolves the name and then creates the temporary file, Commit puts it in place, and
// the first step to fail leaves its reason in m_Error, which stops the later ones.
CFileReplacement::CFileReplacement(const std::string& name, const FileReplacementRules& rules) {
    m_Error = Resolve(name, rules);
    if (m_Error.empty()) {
        m_Error = CreateTemp();
    }
}

CFileReplacement::~CFileReplacement() {
    if (!m_Committed) {
        Discard();
    }
}

std::string CFileReplacement::Commit() {
    if (!m_Error.empty()) {
        return m_Error;
    }
    if (m_Error = Place(); !m_Error.empty()) {
        Discard();
        return m_Error;
    }
    // Set before Placed, so an exception from there does not make the destructor discard a file
    // already renamed.
    m_Committed = true;
    Placed();
    return {};
}

std::string CFileReplacement::HardLinksRefused(std::uintmax_t links) {
    return "it has " + std::to_string(links) +
           " hard links, and a new file under one name would leave the old content under the others: refused";
}
