/*
 * Reads an error list back in the two ways it offers. NextError moves one cursor kept in the list:
 * true restarts at the oldest message, false steps to the next, and an empty string marks the end.
 * Listing collects the messages up to the first empty one, while Count also includes those behind
 * it.
 */
#include <gtest/gtest.h>

#include "run/error_list.hpp"

using Lines = std::vector<std::wstring>;

TEST(ErrorList, NextErrorWalksOneCursor)
{
    ErrorList list;
    // Restarting on an empty list leaves the cursor unset, so NextError(false) still finds nothing
    // after the three adds.
    EXPECT_EQ(list.NextError(true), L"");
    list.AddError(L"one");
    list.AddError(L"two");
    // A repeated text keeps its own entry.
    list.AddError(L"one");
    EXPECT_EQ(list.NextError(false), L""); // cursor not yet set
    EXPECT_EQ(list.NextError(true), L"one");
    EXPECT_EQ(list.NextError(false), L"two");
    EXPECT_EQ(list.NextError(true), L"one"); // restart
    EXPECT_EQ(list.NextError(false), L"two");
    EXPECT_EQ(list.NextError(false), L"one");
    EXPECT_EQ(list.NextError(false), L"");
    EXPECT_EQ(list.NextError(false), L"");
}

TEST(ErrorList, ListingStopsAtEmptyMessageAndRepeatsUnchanged)
{
    ErrorList list;
    list.AddError(L"Error Clearing Personal Data");
    list.AddError(L"");
    list.AddError(L"hidden");
    EXPECT_EQ(list.Listing(), (Lines{L"Error Clearing Personal Data"}));
    EXPECT_EQ(list.Listing(), (Lines{L"Error Clearing Personal Data"}));
    EXPECT_EQ(list.Count(), 3u);
}

TEST(ErrorList, MessagesStayUntilCleared)
{
    ErrorList list;
    list.AddError(L"first run");
    EXPECT_EQ(list.Listing(), (Lines{L"first run"}));
    // A later run that adds nothing still lists what the earlier one left.
    EXPECT_EQ(list.Listing(), (Lines{L"first run"}));
    list.AddError(L"second run");
    EXPECT_EQ(list.Listing(), (Lines{L"first run", L"second run"}));
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.NextError(false), L"");
    list.AddError(L"own");
    EXPECT_EQ(list.Listing(), (Lines{L"own"}));
}
