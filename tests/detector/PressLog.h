#pragma once
// Collects a key validator's presses for a test to look at.
#include "detector/KeyValidator.h"

#include <string>
#include <vector>

class CPressLog : public IKeyPressSink {
public:
    void OnKeyPress(const CKeyPress& press) override { m_Presses.push_back(press); }
    // The keys of the presses so far, in order.
    std::string Keys() const {
        std::string keys;
        for (const CKeyPress& p : m_Presses) {
            keys += p.key;
        }
        return keys;
    }
    std::vector<CKeyPress> m_Presses;
};
