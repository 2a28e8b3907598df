#pragma once

namespace korvat {

// The step of the poll tick and of the refresh that lets pending events and received datagrams
// run, then returns without waiting for more: answers that arrived meanwhile are stored here.
void ProcessPendingEvents();

}  // namespace korvat
