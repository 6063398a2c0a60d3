/*
 * Checks the text and code that error objects carry. An Error built from a code alone takes its
 * text from the table behind MessageText, while one built with a text reports that text.
 * UnknownError holds its own copy, cut at 70 characters. Catching through the w_std base classes
 * shows that what() still reaches the right text there.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "comm/errors.hpp"

using namespace oAPI;

TEST(Errors, MessageTableByCode)
{
    struct Row {
        int code;
        const wchar_t* text;
    };
    const Row rows[] = {
        {0, L""}, {1, L"Unknown or System Error"}, {5, L"Buffer Overrun"}, {12, L"Can't Open Comm Port"},
        {17, L"The Interface Was Not Detected"}, {22, L"No Comm Port Specified"}, {23, L"Address Out of Range"},
        {25, L"Canceled"},
    };
    for (const Row& r : rows) {
        const Error e(static_cast<std::int16_t>(r.code));
        EXPECT_STREQ(e.what(), r.text) << r.code;
        EXPECT_EQ(e.code(), r.code);
    }
    // A code without a text gives an empty string, not null: EXPECT_STREQ would fail on null here.
    EXPECT_STREQ(MessageText(26), L"");
    EXPECT_STREQ(MessageText(-1), L"");
}

TEST(Errors, OwnTextWinsOverTableAndSurvivesCatchByRoot)
{
    try {
        throw CommError(L"Comm Port Not Found", 12);
    } catch (const w_std::runtime_error& e) {
        EXPECT_STREQ(e.what(), L"Comm Port Not Found");
        EXPECT_EQ(dynamic_cast<const Error&>(e).code(), 12);
    }
    try {
        throw User_Cancel();
    } catch (const w_std::runtime_error& e) {
        EXPECT_STREQ(e.what(), L"Canceled");
        // The text equals the table's entry for 25, but the code is 9999, so code 25 does not
        // identify this error.
        EXPECT_EQ(dynamic_cast<const Error&>(e).code(), 9999);
    }
}

TEST(Errors, UnknownErrorKeepsItsOwnCopy)
{
    wchar_t text[] = L"SetRTS";
    UnknownError original(text, 1);
    text[0] = L'X'; // the error must not depend on the caller's buffer
    const UnknownError copy(original);
    EXPECT_STREQ(original.what(), L"SetRTS");
    EXPECT_STREQ(copy.what(), L"SetRTS");
    // This compares addresses, not characters: each object must have its own storage.
    EXPECT_NE(copy.what(), original.what());

    try {
        throw UnknownError(L"SetDTR", 1);
    } catch (const w_std::exception& e) {
        EXPECT_STREQ(e.what(), L"SetDTR");
    }
}

TEST(Errors, UnknownErrorCutAtSeventyCharactersAndStillRightAfterCopies)
{
    const std::wstring longText(90, L'x');
    std::wstring expected(70, L'x');
    const UnknownError e(longText.c_str(), 1);
    EXPECT_EQ(std::wstring(e.what()), expected);

    UnknownError assigned(L"other", 1);
    // Assigning over a shorter text and then copying the result covers both ways of passing on the
    // 70 characters.
    assigned = e;
    const UnknownError copied(assigned);
    EXPECT_EQ(std::wstring(copied.what()), expected);
    EXPECT_EQ(std::wcslen(copied.what()), 70u);

    // A null text is accepted and reads as empty.
    const UnknownError empty(nullptr, 1);
    EXPECT_STREQ(empty.what(), L"");
}
