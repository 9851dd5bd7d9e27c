#pragma once
// Names for the cases of a table-driven test, so each case shows up by what it is:
// "held by ModemManager" becomes "HeldByModemManager".
#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace sl_test {

inline std::string CaseName(const char* text) {
    std::string name;
    bool wordStart = true;
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (!std::isalnum(c)) {
            wordStart = true;
            continue;
        }
        name.push_back(wordStart ? static_cast<char>(std::toupper(c)) : static_cast<char>(c));
        wordStart = false;
    }
    return name;
}

// For INSTANTIATE_TEST_SUITE_P over cases with a `what` text.
struct CaseNameFromWhat {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return CaseName(info.param.what);
    }
};

}  // namespace sl_test
