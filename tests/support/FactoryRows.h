#pragma once

// Factory rows looked up by the name the performer reads in a menu, so that a test says which
// sound it plays rather than where its table happens to keep it.

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

namespace testsupport
{
// The index of the row called `name` among the `count` rows of `rows` (any table of rows with a
// `name`); a test failure, and row 0, when no row is called so.
template <typename Row>
int factoryRowIndex (const Row* rows, int count, const char* name)
{
    for (int i = 0; i < count; ++i)
        if (juce::String (rows[i].name) == name)
            return i;
    ADD_FAILURE() << "no factory row " << name;
    return 0;
}
} // namespace testsupport
