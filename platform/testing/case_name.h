// Names the cases of parameterised tests by what each case is, so that a failure reads
// "Streams/Sm2BadStreamTest.Refused/missing_end_token" rather than ".../7".
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace testing_names {

// `text` as a test name: every character but letters and digits becomes '_'.
inline std::string CaseName(std::string_view text) {
    std::string name(text);
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

// The name generator of INSTANTIATE_TEST_SUITE_P for cases with a `name` field.
struct ByNameField {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return CaseName(info.param.name);
    }
};

}  // namespace testing_names
