#pragma once

namespace serial {

// Makes sure descriptors 0, 1 and 2 are open before the program opens anything else: a
// program started with one of them closed (`2>&-`, some service managers and launchers)
// would otherwise get its serial port as descriptor 2, and every message to standard error
// would go down the line into the device. A closed one is opened on /dev/null.
//
// Also ignores SIGPIPE: a reader of the progress or the result that goes away must not kill
// an update half-way; writes fail with EPIPE instead, and the program decides what that
// means. Call it first thing in main().
void prepareStandardStreams();

}  // namespace serial
