#pragma once

#include "discovery/SenderTallies.h"
#include "discovery/SortedLineList.h"

namespace korvat {

// The answers of the last five polls, newest first, and the merged list the refresh builds
// from them. ListBox1..ListBox6 are the lists' names throughout the program, the window's
// members and the tests alike.
struct PollHistory {
    SortedLineList ListBox1;  // the current poll
    SortedLineList ListBox2;
    SortedLineList ListBox3;
    SortedLineList ListBox4;
    SortedLineList ListBox5;  // the oldest poll kept
    SortedLineList ListBox6;  // the merge of the five, made by the latest refresh

    // How much each sender has stored in ListBox1, for what one sender may take of a poll.
    SenderTallies ListBox1Senders;

    // Ends the current poll: every poll list moves one step older, the oldest is dropped and
    // ListBox1 starts empty, with every sender's share of it unused. ListBox6 is left as the
    // last refresh made it.
    void age() noexcept;
};

}  // namespace korvat
