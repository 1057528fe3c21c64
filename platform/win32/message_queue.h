// The thread's message queue: posted messages, input messages already aimed at their windows,
// and the quit. PeekMessageA hands them out; the keyboard and mouse services fill the input
// side. Call the ...Locked functions with the desktop locked.
#pragma once

#include <windows.h>

namespace winsim {

// A filter as PeekMessageA takes it: a window (-1: thread messages only, null: any) and a
// message range (0, 0: every message).
struct MessageFilter {
    HWND window = nullptr;
    UINT first = 0;
    UINT last = 0;
    bool Admits(const MSG& message) const;
};

// Sets a message's time and cursor position as the queue takes it in.
void StampLocked(MSG& message);

// Queues an input message, stamped. A mouse move replaces a move to the same window that is
// still the last one waiting: waiting moves are merged into the newest.
void QueueInputMessageLocked(MSG message);
// Puts a message ahead of every posted one (the character a key gives comes next).
void PostFirstLocked(const MSG& message);
// Drops the input messages still waiting for a window that goes.
void DropInputMessagesLocked(HWND window);
// WM_QUIT is to be handed out once nothing else waits.
void QuitLocked(int exitCode);
// Safe in a signal handler: the next PeekMessageA finds WM_QUIT (exit code 0).
void RequestQuitFromSignal();
// A quit a signal asked for (RequestQuitFromSignal) becomes the queue's, with exit code 0.
void TakeSignalQuitLocked();

// The first waiting message the filter admits, taken out when `remove`; false when none.
bool TakePostedLocked(const MessageFilter& filter, bool remove, MSG& message);
bool TakeInputMessageLocked(const MessageFilter& filter, bool remove, MSG& message);
// WM_QUIT with its exit code when a quit is due, whatever the filter; taken when `remove`.
bool TakeQuitLocked(bool remove, MSG& message);

}  // namespace winsim
