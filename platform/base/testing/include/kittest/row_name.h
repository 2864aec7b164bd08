// Names of parameterised test rows, taken from the row's own description.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kittest {

// Letters and digits stay, anything else becomes "_", so a row may describe itself in words.
inline std::string RowNameFrom(std::string_view text) {
    std::string name;
    for (const char c : text) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name.push_back(alnum ? c : '_');
    }
    return name;
}

// Pass as the name generator of INSTANTIATE_TEST_SUITE_P: names each row by its field `name`,
// `what` or `behaviour`, whichever the row has.
struct RowName {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        const Row& row = info.param;
        if constexpr (requires { row.name; }) {
            return RowNameFrom(row.name);
        } else if constexpr (requires { row.what; }) {
            return RowNameFrom(row.what);
        } else {
            return RowNameFrom(row.behaviour);
        }
    }
};

}  // namespace kittest
