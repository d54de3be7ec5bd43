#pragma once

namespace serial {

// A termination signal is for the whole process, and the thread it must free may be the one
// that would handle it: a window's thread blocked in a write to a line that stopped taking
// bytes. So the handler itself ends every such write, through one descriptor that every
// port's writes and drains also wait on.

// Makes the descriptor; call once, before the handlers are installed. Safe to call again.
void prepareProcessAbort();
// Async-signal-safe: every write under way in this process, and every later one, gives up.
void abortAllTransfersFromSignal() noexcept;
// Writes may go on again; for the owner of the handlers when it removes them.
void clearProcessAbort();
// Readable once aborted; -1 while not prepared.
int processAbortFd();

}  // namespace serial
